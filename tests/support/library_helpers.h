// Small helpers for the library command tests: reading answers and reaching the database
// beside the commands (to plant rows the commands would never write).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/statement.h"
#include "json/json.h"
#include "support/test_support.h"

namespace velmora::testing {

// The JSON value of a successful answer; fails the test on an error.
inline json::Value answer(const Result<std::string>& r) {
  if (!r) {
    ADD_FAILURE() << "command failed: " << r.error().text();
    return json::Value();
  }
  auto v = json::parse(*r);
  if (!v) {
    ADD_FAILURE() << "answer is no JSON: " << *r;
    return json::Value();
  }
  return *v;
}

// The text of an answer that is a JSON string (a new id).
inline std::string answer_text(const Result<std::string>& r) {
  auto v = answer(r);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// Runs SQL on the app's connection under its lock.
inline void exec_sql(TestApp& t, const std::string& sql) {
  auto g = t.app().state()->db.lock();
  ASSERT_TRUE(g);
  auto r = db::exec(**g, sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().text();
}

inline int64_t scalar_sql(TestApp& t, const std::string& sql) {
  auto g = t.app().state()->db.lock();
  auto st = db::Statement::prepare(**g, sql);
  if (!st) {
    ADD_FAILURE() << st.error().text();
    return -1;
  }
  auto row = st->step();
  return row && *row ? st->int64(0).value_or(-1) : -1;
}

inline std::string create_client(TestApp& t, const std::string& name, const std::string& short_name = "X") {
  json::Value args = {{"payload", {{"name", name}, {"short_name", short_name}}}};
  return answer_text(t.invoke("client_create", json::compact(args)));
}

}  // namespace velmora::testing
