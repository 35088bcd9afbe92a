// The toolkit's own boxes behind the Dialogs interface. A timer answers each box the way a
// person would, so the modal loops return; a box that never shows fails the test instead.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "ui/bitrate_for_size_dialog.h"
#include "ui/dialogs.h"
#include "ui/other_sizes_dialog.h"

namespace framefit {
namespace {

// Built once when the test binary starts; the same path is passed as the starting name and
// expected back as the chosen file.
const std::string XvidFile = test::FixturePath("xvid_mp3.avi");

// Runs show_box; as soon as a modal box of type Box is up, hands it to answer, which must close it.
template <typename Box>
void AnswerModal(const std::function<void()>& show_box, const std::function<void(Box&)>& answer) {
  // The flag keeps answer to one call: the timer keeps firing while the box closes, and a second
  // call on a box that is going away would click it again. It is also what the check after
  // show_box reads.
  bool answered = false;
  QTimer poll;
  poll.setInterval(10);
  // The modal loop that show_box enters still handles timer events, so this lambda runs inside it
  // every 10 ms until the box of the wanted type is the active modal widget.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // qobject_cast gives null when no modal widget is up or when it is of another type, so the
    // poll waits. With Box = QDialog, any dialog class derived from it also matches.
    if (auto* box = qobject_cast<Box*>(QApplication::activeModalWidget()); box != nullptr && !answered) {
      answered = true;
      answer(*box);
    }
  });
  poll.start();
  show_box();
  // Fails when answer never ran, that is, when no modal box of type Box became active while
  // show_box ran.
  EXPECT_TRUE(answered);
}

// Copied out while the box is still open, because the box is gone once show_box returns. Buttons
// is the count of the box's standard buttons.
struct ShownBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  int Buttons = 0;
};

ShownBox ShowAndRead(const std::function<void()>& show_box) {
  ShownBox shown;
  AnswerModal<QMessageBox>(show_box, [&shown](QMessageBox& box) {
    // Everything is read before the click, since clicking Ok closes the box and ends the modal
    // loop.
    shown = {box.windowTitle(), box.text(), box.icon(), static_cast<int>(box.buttons().size())};
    box.button(QMessageBox::Ok)->click();
  });
  return shown;
}

TEST(QtDialogsTest, MessageBoxShowsCaptionLinesAndIconWithOneOkButton) {
  QtDialogs dialogs(nullptr);
  ShownBox shown = ShowAndRead(
      [&] { dialogs.ShowMessage(nullptr, "Caption", "line 1\r\n<b>line 2</b>", MessageIcon::None); });
  EXPECT_EQ(shown.Title, "Caption");
  // The "\r\n" given comes back as a single "\n", and the tags are kept as written in text().
  EXPECT_EQ(shown.Text, "line 1\n<b>line 2</b>");
  EXPECT_EQ(shown.Icon, QMessageBox::NoIcon);
  EXPECT_EQ(shown.Buttons, 1);

  // Same caption and call; only the icon argument changes, to check that MessageIcon::Warning
  // becomes QMessageBox::Warning.
  shown = ShowAndRead([&] { dialogs.ShowMessage(nullptr, "Caption", "division by zero", MessageIcon::Warning); });
  EXPECT_EQ(shown.Icon, QMessageBox::Warning);
}

TEST(QtDialogsTest, FaultReportBoxIsCaptionedErrorWithoutIcon) {
  // A free function with no dialogs object or parent: it supplies its own caption.
  const ShownBox shown = ShowAndRead([] { ShowFaultReport("Runtime error 216 at 00401A2C"); });
  EXPECT_EQ(shown.Title, "Error");
  EXPECT_EQ(shown.Text, "Runtime error 216 at 00401A2C");
  EXPECT_EQ(shown.Icon, QMessageBox::NoIcon);
  EXPECT_EQ(shown.Buttons, 1);
}

TEST(QtDialogsTest, FileDialogStartsAtTheGivenNameAndGivesThePathOrNothing) {
  QtDialogs dialogs(nullptr);
  std::optional<std::string> chosen;
  QStringList preselected;
  AnswerModal<QFileDialog>([&] { chosen = dialogs.ChooseFile(nullptr, XvidFile); },
                           [&](QFileDialog& dialog) {
                             // Read before accepting, so it shows which file the dialog had
                             // selected when it opened.
                             preselected = dialog.selectedFiles();
                             EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
                             EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
                             static_cast<QDialog&>(dialog).accept();  // Open, as the button does
                           });
  EXPECT_EQ(preselected, QStringList{QString::fromStdString(XvidFile)});
  EXPECT_EQ(chosen, XvidFile);

  // An empty starting name and a cancel: the result overwrites the path from the first run with
  // nullopt.
  AnswerModal<QFileDialog>([&] { chosen = dialogs.ChooseFile(nullptr, ""); },
                           [](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(chosen, std::nullopt);
}

TEST(QtDialogsTest, BitrateForSizeGivesTheAnswerOnOkAndNothingOnCancel) {
  QtDialogs dialogs(nullptr);
  PlanDialogInputs inputs;
  inputs.TargetText = "cd80";
  inputs.PlayTimeText = "5400";
  inputs.FrameRateText = "25";
  std::optional<PlanDialogAnswer> answer;
  std::string title;
  AnswerModal<QDialog>([&] { answer = dialogs.AskBitrateForSize(nullptr, inputs); },
                       [&](QDialog& dialog) {
                         title = dialog.windowTitle().toStdString();
                         // As a person picks the next disc and presses Enter.
                         auto* target = dialog.findChild<QComboBox*>(QStringLiteral("TargetSize"));
                         // The keys go to the combo's line edit, as typing would. Down moves from
                         // the given cd80 to the next entry, and Return accepts the dialog.
                         QTest::keyClick(target->lineEdit(), Qt::Key_Down);
                         QTest::keyClick(target->lineEdit(), Qt::Key_Return);
                       });
  EXPECT_EQ(title, "Bitrate for a file size");
  // cd90 (829,440,000 bytes), 5400 s, no audio, AVI, the default margin.
  SizePlanInputs cd90{829'440'000, 5400, 25, {}, Container::Avi};
  cd90.MarginPercent = DefaultMarginPercent;
  // The expected bitrate comes from the planner itself, not from a fixed number, so the test
  // checks that the dialog asks the planner with cd90's size and the typed time and rate.
  const std::int64_t expected = PlanForTargetSize(cd90).VideoBitrate;
  // The answer carries the bitrate narrowed to 32 bits together with the name of the chosen
  // target.
  EXPECT_EQ(answer, (PlanDialogAnswer{static_cast<std::int32_t>(expected), "cd90"}));

  AnswerModal<QDialog>([&] { answer = dialogs.AskBitrateForSize(nullptr, inputs); },
                       [](QDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(answer, std::nullopt);
}

TEST(QtDialogsTest, OtherSizesGivesTheChosenRowOnOkAndNothingOnCancel) {
  QtDialogs dialogs(nullptr);
  const std::vector<SizeCandidate> rows = CandidateSizes({1.33333, 1'000'000, 576, "25.000", 5400});
  std::optional<OtherSizeAnswer> chosen;
  std::string title;
  AnswerModal<QDialog>([&] { chosen = dialogs.ChooseOtherSize(nullptr, {rows, 1000, {}, {}}); },
                       [&](QDialog& dialog) {
                         title = dialog.windowTitle().toStdString();
                         auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("SizeTable"));
                         QTest::keyClick(table, Qt::Key_Up);  // from the recommended 464:352
                         // Accepted through the button box's Ok button, as a click would do.
                         dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                       });
  EXPECT_EQ(title, "Other sizes");
  EXPECT_EQ(chosen, (OtherSizeAnswer{{448, 336}, std::nullopt, std::nullopt}));

  AnswerModal<QDialog>([&] { chosen = dialogs.ChooseOtherSize(nullptr, {rows, 1000, {}, {}}); },
                       [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
  EXPECT_EQ(chosen, std::nullopt);
}

}  // namespace
}  // namespace framefit
