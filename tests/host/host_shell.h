// The test host's shell: what the native side asks of a shell, answered over HTTP.
// Events go to every open event stream; dialogs take queued answers; message dialogs and
// opened URLs are logged for GET /log.
#pragma once

#include <boost/asio/io_context.hpp>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/identity.h"
#include "shell/shell.h"

namespace velmora::testhost {

class HostShell final : public shell::Shell {
 public:
  explicit HostShell(boost::asio::io_context& http) : http_(http) {}

  void emit(std::string_view event, std::string payload_json) override;
  void message(std::string_view title, std::string_view text, shell::MessageKind kind) override;
  bool ask(std::string_view title, std::string_view text) override;
  void open_url(std::string_view url) override;
  std::filesystem::path resource_dir() const override;
  std::string version() const override { return model::kAppVersion; }
  void restart() override;

  // Event streams: each subscriber gets every event (as one JSON text) on the HTTP thread.
  using Subscriber = std::function<void(const std::string&)>;
  int subscribe(Subscriber s);
  void unsubscribe(int id);

  // Open-file dialogs answer from this queue (null when empty: the user cancelled).
  void queue_answers(std::vector<std::optional<std::string>> answers);
  std::optional<std::string> next_answer();

  void log(std::string entry_json);
  std::string log_json() const;

 private:
  boost::asio::io_context& http_;
  mutable std::mutex mu_;
  std::vector<std::pair<int, Subscriber>> subscribers_;
  int next_id_ = 1;
  std::deque<std::optional<std::string>> answers_;
  std::vector<std::string> log_;
};

}  // namespace velmora::testhost
