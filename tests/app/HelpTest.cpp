#include "app/Help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/WinUtils.h"
#include "tests/app/AppTestUtil.h"

namespace ts::testing {
namespace {

class HelpTest : public AppState {};

TEST_F(HelpTest, OpensThePageBesideTheProgram) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  std::ofstream(appDir_ + "doc/frame_rate.html") << "<p>";
  HelpShow("frame_rate");
  HelpShow("no_such_topic");  // a missing page opens nothing and reports nothing
  SetDocumentOpener(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], appDir_ + "doc/frame_rate.html");
}

}  // namespace
}  // namespace ts::testing
