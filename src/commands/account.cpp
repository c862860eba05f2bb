// The account commands: status, server, sign-in, sign-up and sign-out. Each answers the
// AccountStatus read anew after its change; the token never appears in an answer.
#include "account/service.h"
#include "commands/handlers.h"
#include "commands/online.h"

namespace velmora::commands {
namespace {

Result<std::string> status_answer(Result<account::AccountStatus> r) {
  if (!r) return fail(r.error());
  return account::to_json(*r);
}

}  // namespace

// Reads no argument. The status is handed to to_json directly, so no failure of its own is checked
// here, unlike the commands below.
Result<std::string> account_status(Context& ctx, const Args&) {
  return account::to_json(account::account_status(account_env(ctx)));
}

// The server is a required text argument; anything else fails with get's message before any change
// is made.
Result<std::string> account_set_server(Context& ctx, const Args& args) {
  auto server = args.get<std::string>("server");
  if (!server) return fail(server.error());
  return status_answer(account::set_server(account_env(ctx), *server));
}

// Arguments are read in parameter order, so a missing email is reported even when the password is
// missing too. An absent or null server reaches sign_in as an empty optional, while a server of
// another type fails.
Result<std::string> account_signin(Context& ctx, const Args& args) {
  auto email = args.get<std::string>("email");
  if (!email) return fail(email.error());
  auto password = args.get<std::string>("password");
  if (!password) return fail(password.error());
  auto server = args.get_opt<std::string>("server");
  if (!server) return fail(server.error());
  return status_answer(account::sign_in(account_env(ctx), *email, *password, *server));
}

// All five arguments are read before the request is filled, so a failing argument returns before
// anything is sent.
Result<std::string> account_signup(Context& ctx, const Args& args) {
  account::RegisterReq req;
  auto email = args.get<std::string>("email");
  if (!email) return fail(email.error());
  auto password = args.get<std::string>("password");
  if (!password) return fail(password.error());
  auto full_name = args.get<std::string>("fullName");
  if (!full_name) return fail(full_name.error());
  auto handle = args.get<std::string>("handle");
  if (!handle) return fail(handle.error());
  auto server = args.get_opt<std::string>("server");
  if (!server) return fail(server.error());
  req.email = std::move(*email);
  req.password = std::move(*password);
  req.full_name = std::move(*full_name);
  req.handle = std::move(*handle);
  return status_answer(account::sign_up(account_env(ctx), req, *server));
}

// Takes no argument, and its answer is the status read after signing out.
Result<std::string> account_signout(Context& ctx, const Args&) {
  return status_answer(account::sign_out(account_env(ctx)));
}

}  // namespace velmora::commands
