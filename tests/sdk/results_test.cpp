// The result names keep the numbers callers rely on, and every documented
// result and opening error has its own text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vxsdk.h"

namespace {
// One expected result: the constant as the header defines it, the number callers rely on, and a
// piece its text must contain.
struct Named {
  int name;
  int number;
  const char* meaning;  // a part of the text
};

TEST(ResultText, EveryDocumentedResultKeepsItsNumberAndHasItsOwnText) {
  const Named results[] = {
      {VX_OK, 1, "success"},
      {VX_NONE, 0, "nothing to hand out"},
      {VX_ERR_NULL, -1, "null handle"},
      {VX_ERR_EXCHANGE, -2, "exchange failed"},
      {VX_ERR_TEMPLATE, -3, "template"},
      {VX_ERR_REFUSED_1, -4, "reason 1"},
      {VX_ERR_REFUSED_4, -5, "reason 4"},
      {VX_ERR_NUMBER, -10, "user number"},
      {VX_ERR_UNSUPPORTED, -100, "not supported"},
      {VX_ERR_ARGUMENT, 4, "bad argument"},
  };
  // Collects every text, so after the loop a set smaller than the table shows two results sharing
  // one text.
  std::set<std::string> texts;
  for (const auto& r : results) {
    EXPECT_EQ(r.name, r.number);
    const std::string text = VX_ResultText(r.number);
    EXPECT_NE(text.find(r.meaning), std::string::npos) << r.number << ": " << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(results)) << "two results share a text";
  // Numbers outside the table, including gaps such as 2, 3 and -6, all fall back to the same text.
  for (int other : {2, 3, -6, -99, 1000}) EXPECT_STREQ(VX_ResultText(other), "unknown result") << other;
}

TEST(OpenErrorText, EveryOpeningErrorKeepsItsNumberAndIsExplained) {
  // No uniqueness check here: -3 and -5 both mention the reader, and -4 and -7 both say the
  // terminal did not answer.
  const Named errors[] = {
      {VX_OPEN_OK, 0, "engine opened"},
      {VX_OPEN_NO_FUNCTIONS, -1, "lacks its functions"},
      {VX_OPEN_NO_LINK, -2, "link could not be opened"},
      {VX_OPEN_STARTING, -3, "reader"},
      {VX_OPEN_NO_CONNECT, -4, "did not answer"},
      {VX_OPEN_NO_READER, -5, "reader"},
      {VX_OPEN_KEY_REFUSED, -6, "communication key"},
      {VX_OPEN_NO_ANSWER, -7, "did not answer"},
      {VX_OPEN_DIAL_FAILED, -100, "dialling"},
  };
  for (const auto& e : errors) {
    EXPECT_EQ(e.name, e.number);
    const std::string text = VX_OpenErrorText(e.number);
    EXPECT_NE(text.find(e.meaning), std::string::npos) << e.number << ": " << text;
  }
  // -8 lies outside the table and gets the general opening text, not "unknown result".
  EXPECT_STREQ(VX_OpenErrorText(-8), "the connection could not be opened");
}
}  // namespace
