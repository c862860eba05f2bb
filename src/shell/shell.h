// What the native side asks of the desktop shell that hosts it. The GTK shell and the test
// host each implement it; nothing below src/app knows which one runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::shell {

enum class MessageKind { Info, Warning, Error };

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event with a JSON payload (text) to the page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // A native message dialog; returns when the user has closed it.
  virtual void message(std::string_view title, std::string_view text, MessageKind kind) = 0;
  // A native yes/no question; true for yes.
  virtual bool ask(std::string_view title, std::string_view text) = 0;
  virtual void open_url(std::string_view url) = 0;
  // The folder that holds the application's bundled resources.
  virtual std::filesystem::path resource_dir() const = 0;
  // The application's configured version.
  virtual std::string version() const = 0;
  // Ends the process and starts the application again.
  virtual void restart() = 0;
};

}  // namespace velmora::shell
