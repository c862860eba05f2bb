// What the account, sync and update commands hand to their services, taken from the
// command's context.
#pragma once

#include "account/account.h"
#include "commands/context.h"
#include "updater/updater.h"

namespace velmora::commands {

inline const net::Settings& online_settings(const Context& ctx) {
  static const net::Settings built_in = net::Settings::built_in();
  return ctx.net ? *ctx.net : built_in;
}

inline account::Env account_env(Context& ctx) {
  return account::Env{ctx.paths, ctx.keychain, ctx.tools, online_settings(ctx)};
}

inline updater::Env updater_env(Context& ctx) { return updater::Env{ctx.shell, online_settings(ctx), ctx.io}; }

}  // namespace velmora::commands
