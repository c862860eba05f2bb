/*
 * Plays the desktop shell for the test host by recording instead of showing: message dialogs,
 * questions, opened URLs and restart requests become compact JSON entries in a log, and emitted
 * events are posted to the HTTP io_context and handed to each current subscriber there. Open-file
 * answers come from a first-in, first-out queue filled by queue_answers and drained by
 * next_answer. Subscribers, answers and log are touched only while holding mu_, which emit's
 * posted task also takes.
 */
#include "host_shell.h"

#include <unistd.h>
#include <boost/asio/post.hpp>

#include "json/json.h"

namespace velmora::testhost {

// payload_json goes in unescaped, so it must already be JSON text; only the event name passes
// through the JSON writer. Subscribers are copied under the lock and called after it is released,
// so a subscriber may subscribe or unsubscribe without blocking on mu_.
void HostShell::emit(std::string_view event, std::string payload_json) {
  std::string line =
      "{\"event\":" + json::compact(json::Value(std::string(event))) + ",\"payload\":" + payload_json + "}";
  boost::asio::post(http_, [this, line = std::move(line)] {
    std::vector<Subscriber> subs;
    {
      std::lock_guard l(mu_);
      for (auto& [id, s] : subscribers_) subs.push_back(s);
    }
    for (auto& s : subs) s(line);
  });
}

void HostShell::message(std::string_view title, std::string_view text, shell::MessageKind kind) {
  const char* k = kind == shell::MessageKind::Error     ? "error"
                  : kind == shell::MessageKind::Warning ? "warning"
                                                        : "info";
  json::Value e = {{"type", "message"}, {"kind", k}, {"title", std::string(title)}, {"text", std::string(text)}};
  log(json::compact(e));
}

// Every question is answered yes, so any flow behind a confirmation goes ahead; the question is
// still logged.
bool HostShell::ask(std::string_view title, std::string_view text) {
  json::Value e = {{"type", "ask"}, {"title", std::string(title)}, {"text", std::string(text)}};
  log(json::compact(e));
  return true;
}

void HostShell::open_url(std::string_view url) {
  log(json::compact(json::Value{{"type", "open-url"}, {"url", std::string(url)}}));
}

// The directory of the running executable, found through /proc/self/exe; an empty path when the
// link cannot be read.
std::filesystem::path HostShell::resource_dir() const {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path();
}

void HostShell::restart() { log(R"({"type":"restart"})"); }

int HostShell::subscribe(Subscriber s) {
  std::lock_guard l(mu_);
  subscribers_.emplace_back(next_id_, std::move(s));
  // Ids start at 1 and grow by one per call, so none is handed out twice in a run.
  return next_id_++;
}

void HostShell::unsubscribe(int id) {
  std::lock_guard l(mu_);
  std::erase_if(subscribers_, [id](auto& p) { return p.first == id; });
}

void HostShell::queue_answers(std::vector<std::optional<std::string>> answers) {
  std::lock_guard l(mu_);
  for (auto& a : answers) answers_.push_back(std::move(a));
}

std::optional<std::string> HostShell::next_answer() {
  std::lock_guard l(mu_);
  if (answers_.empty()) return std::nullopt;
  auto a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

void HostShell::log(std::string entry_json) {
  std::lock_guard l(mu_);
  log_.push_back(std::move(entry_json));
}

std::string HostShell::log_json() const {
  std::lock_guard l(mu_);
  std::string out = "[";
  // Entries are JSON texts already, so joining them with commas makes a JSON array; "[]" when
  // nothing was logged.
  for (size_t i = 0; i < log_.size(); ++i) out += (i ? "," : "") + log_[i];
  return out + "]";
}

}  // namespace velmora::testhost
