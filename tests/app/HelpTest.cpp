#include "app/Help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/WinUtils.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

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
  // a page with an execute bit is still opened as a page, not run
  const std::string page = appDir_ + "doc/run_me.html";
  std::ofstream(page) << "#!/bin/sh\ntouch " << appDir_ << "ran\n";
  ::chmod(page.c_str(), 0755);
  HelpShow("run_me");
  SetDocumentOpener(nullptr);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], appDir_ + "doc/frame_rate.html");
  EXPECT_EQ(opened[1], page);
  EXPECT_NE(::access((appDir_ + "ran").c_str(), F_OK), 0);
}

// Every topic a window opens has its page beside the built program, and the
// contents page links them all.
TEST_F(HelpTest, EveryTopicHasAPageBesideTheProgram) {
  gAppPath = TS_TSLOM;
  const std::string index = ReadAll(HelpPagePath("index"));
  for (const char* topic : {"vid_resize", "vid_crop", "vid_rotate", "wnd_output_files", "wnd_output_video",
                            "wnd_output_audio", "wnd_options_general", "wnd_options_files", "wnd_options_preview",
                            "wnd_options_playing", "in_out_points", "frame_rate", "menu_preview",
                            "wnd_optic_in_out_points", "inserting_silence", "menu_session", "matrix", "faq_tips"}) {
    const std::string page = ReadAll(HelpPagePath(topic));
    EXPECT_NE(page.find("<title>"), std::string::npos) << topic;
    EXPECT_NE(page.find("</html>"), std::string::npos) << topic;
    EXPECT_NE(index.find(std::string("href=\"") + topic + ".html\""), std::string::npos) << topic;
  }
}

}  // namespace
}  // namespace ts::testing
