// The re-encoding dialog: the defaults and the master's codec, the bit-rate reading rules, a
// frame-size choice overwriting a typed rate, and the encoder label's two colours.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/uEncodeForm.h"
#include "gui/GuiTestApp.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uThemedButton.h"

namespace {

class EncodeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    // A fixed encoder list keeps the results independent of the machine's ffmpeg and video card.
    // The empty second list means no hardware encoder is found.
    OverrideEncoders({"libx264", "libx265"}, {});
  }
  void TearDown() override {
    // The hook and the encoder list are set outside the fixture object and would otherwise carry
    // over into later tests.
    SetEncodeDialogHook({});
    ResetEncoders();
  }

  // Runs the dialog; act changes it, then the user presses "Собрать" (or cancels).
  bool Run(TEncodeProfile& profile, const std::string& codec,
           const std::function<void(TEncodeDialog&)>& act = {}, bool accept = true) {
    // The hook refers to act and accept by reference, so it is valid only until Run returns. The
    // next Run replaces it and TearDown clears the last one.
    SetEncodeDialogHook([&](TEncodeDialog& dialog) {
      if (act) act(dialog);
      return accept ? QDialog::Accepted : QDialog::Rejected;
    });
    return RunEncodeDialog(nullptr, profile, codec);
  }
};

TEST_F(EncodeDialogTest, AcceptingAtOnceGivesTheDefaultsAndTheMastersCodec) {
  struct {
    const char* master;
    const char* codec;
  } cases[] = {
      {"h264", "h264"}, {"H264", "h264"}, {"hevc", "hevc"}, {"", "hevc"}, {"mpeg4", "hevc"}};
  // The master's codec is compared without regard to case. Of these inputs only h264 is kept as
  // H.264; an empty name and mpeg4 fall back to hevc.
  for (const auto& c : cases) {
    TEncodeProfile profile;
    ASSERT_TRUE(Run(profile, c.master));
    EXPECT_EQ(profile, (TEncodeProfile{true, 1920, 1080, 16000, c.codec})) << c.master;
  }
}

TEST_F(EncodeDialogTest, TypedBitRatesFollowTheReadingRules) {
  struct {
    const char* typed;
    int kbps;
  } cases[] = {{"99", 16000},      {"100", 100},
               {"400000", 400000}, {"400001", 16000},
               {" 5000 ", 5000},   {"abc", 16000},
               {"", 16000},        {"12.5", 16000},
               {"-500", 16000},    {"99999999999999", 16000}};
  // Whole numbers from 100 to 400000 are taken, both ends included, and surrounding spaces are
  // ignored. Everything else gives 16000, including 12.5 and a number too large for a 32-bit int,
  // which must not wrap into the range.
  for (const auto& c : cases) {
    TEncodeProfile profile;
    ASSERT_TRUE(Run(profile, "h264", [&](TEncodeDialog& d) { d.edBitrate->setText(c.typed); }));
    EXPECT_EQ(profile.BitrateKbps, c.kbps) << "\"" << c.typed << "\"";
  }
}

TEST_F(EncodeDialogTest, ChoosingTheFourKRowResetsATypedRate) {
  TEncodeProfile profile;
  ASSERT_TRUE(Run(profile, "hevc", [](TEncodeDialog& d) {
    d.edBitrate->setText("7777");
    d.cbSize->setCurrentIndex(3);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it itself.
    emit d.cbSize->activated(3);
    // Checked inside the hook, before the dialog is accepted: the choice must replace the typed
    // 7777 at once.
    EXPECT_EQ(d.edBitrate->text(), "50000");
  }));
  EXPECT_EQ(profile, (TEncodeProfile{true, 3840, 2160, 50000, "hevc"}));
}

TEST_F(EncodeDialogTest, CancellingLeavesTheProfileAsItWas) {
  TEncodeProfile profile;
  EXPECT_FALSE(Run(profile, "h264", {}, false));
  EXPECT_EQ(profile, TEncodeProfile{});
}

TEST_F(EncodeDialogTest, TheEncoderLabelWarnsAboutSoftwareEncoding) {
  TEncodeDialog dialog(nullptr, "hevc");
  EXPECT_EQ(dialog.lblEncoder->text(),
            "Кодировщик: libx265 — аппаратного не нашлось, сборка будет очень долгой.");
  EXPECT_EQ(dialog.lblEncoder->palette().color(QPalette::WindowText), QColor(0xC8, 0x5A, 0x1E));
  // Switching the codec must refresh the label of the open dialog, from libx265 to libx264.
  dialog.cbCodec->setCurrentIndex(1);
  EXPECT_EQ(dialog.lblEncoder->text(),
            "Кодировщик: libx264 — аппаратного не нашлось, сборка будет очень долгой.");
  // The list changes before the second dialog is built. As hevc_nvenc is now in the hardware list
  // too, it is preferred to libx265 and the label turns from orange to grey.
  OverrideEncoders({"hevc_nvenc", "libx265"}, {"hevc_nvenc"});
  TEncodeDialog hardware(nullptr, "hevc");
  EXPECT_EQ(hardware.lblEncoder->text(), "Кодировщик: hevc_nvenc — на видеокарте.");
  EXPECT_EQ(hardware.lblEncoder->palette().color(QPalette::WindowText), QColor(0x90, 0x90, 0x90));
}

TEST_F(EncodeDialogTest, TheFormIsBuiltAsDesigned) {
  TEncodeDialog dialog(nullptr, "hevc");
  EXPECT_EQ(dialog.windowTitle(), "Сборка с перекодированием");
  EXPECT_EQ(dialog.size(), QSize(460, 220));
  EXPECT_EQ(dialog.cbSize->count(), 4);
  EXPECT_EQ(dialog.cbSize->itemText(3), "3840x2160 (4K)");
  EXPECT_EQ(dialog.cbCodec->itemText(0), "HEVC (H.265) — меньше файл");
  EXPECT_EQ(dialog.cbCodec->itemText(1), "H.264 — совместимее");
  EXPECT_EQ(dialog.btnOk->geometry(), QRect(240, 180, 100, 28));
  EXPECT_TRUE(dialog.btnOk->isDefault());
  EXPECT_TRUE(dialog.btnCancel->Cancel());
}

}  // namespace
