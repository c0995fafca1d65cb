// The JSON writer: commas between members and elements at every depth, and
// strings escaped so a stored text cannot end or break the document.
#include <gtest/gtest.h>

#include "map/json.h"

namespace {

TEST(Json, NestedDocumentsHaveTheirCommas) {
  json::writer w;
  w.begin_object().key("a").value(1).key("list").value(std::vector<int>{1, 2, 3});
  w.key("none").value(std::nullopt).key("empty").begin_array().end_array();
  w.key("rows").begin_array();
  w.begin_object().key("x").value(true).end_object();
  w.begin_object().key("y").value(std::optional<int64_t>{}).key("z").value(std::optional<int64_t>{-7}).end_object();
  w.end_array().key("s").value("t").end_object();
  EXPECT_EQ(w.text(),
            R"({"a":1,"list":[1,2,3],"none":null,"empty":[],"rows":[{"x":true},{"y":null,"z":-7}],"s":"t"})");
}

TEST(Json, StringsAreEscaped) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {std::string("nul\0tab\t\x1b", 9), R"("nul\u0000tab\u0009\u001b")"},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::quoted(c.in), c.out) << c.in;
}

}  // namespace
