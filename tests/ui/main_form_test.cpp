// The window on Qt's real widgets (offscreen) with the real media library on the fixtures; the
// open dialog and the message box answer from a script, so nothing waits for a person.

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "analysis/analysis_workers.h"
#include "framefit_config.h"
#include "tests/hostile/damage.h"
#include "tests/support/fixtures.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/main_form.h"
#include "ui/program_icon.h"

namespace framefit {
namespace {

// The fixture folder. Tests build a file's path by appending "/" and its name, so a name that is
// missing from the folder reaches the window as a path that does not exist.
const std::string Fixtures = test::FixturePath();
// The 720x576 results the window gives for this file (464:352, Min Bitrate 816, Max Bitrate 2041,
// factor 0.245 at 1000) recur across the tests below as the known answer for a good file.
const std::string XvidFile = test::FixturePath("xvid_mp3.avi");  // 720x576 shown 4:3, 25 fps, 2 s

// Answers every dialog the window opens from queues the test fills beforehand, and records what
// the window passed in. Assertions can then check both the inputs and the outcome. A showing with
// an empty queue fails the test but still answers, as a cancel, so the window goes on.
class ScriptedDialogs final : public Dialogs {
 public:
  // One recorded ShowMessage call. Tests compare all three fields, so a warning under the wrong
  // caption or icon fails just as wrong text does.
  struct Message {
    std::string Caption;
    std::string Text;
    MessageIcon Icon;
  };

  // The start name is recorded before the queue is checked, so StartNames counts every showing,
  // including one the test did not script.
  std::optional<std::string> ChooseFile(QWidget*, const std::string& start_name) override {
    StartNames.push_back(start_name);
    // ADD_FAILURE is not fatal. Returning nullopt lets the window carry on as after a user's
    // cancel, and the test reports the missing answer at its end.
    if (Answers.empty()) {
      ADD_FAILURE() << "open dialog shown without a scripted answer";
      return std::nullopt;
    }
    // The front is copied before it is popped. Answers are used in the order the dialog is shown,
    // one for each showing.
    std::optional<std::string> answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  // Only recorded: a message box gives nothing back. Tests read Messages by index, in the order
  // the window raised them.
  void ShowMessage(QWidget*, const std::string& caption, const std::string& text, MessageIcon icon) override {
    Messages.push_back({caption, text, icon});
  }
  // The inputs are pushed before an answer is taken. PlanInputs therefore grows even when no
  // answer was scripted, and a test can read what the dialog would have shown.
  std::optional<PlanDialogAnswer> AskBitrateForSize(QWidget*, const PlanDialogInputs& inputs) override {
    PlanInputs.push_back(inputs);
    return Next(PlanAnswers, "Bitrate for a file size");
  }
  std::optional<OtherSizeAnswer> ChooseOtherSize(QWidget*, const OtherSizesInputs& inputs) override {
    SizeTables.push_back(inputs);
    return Next(SizeAnswers, "Other sizes");
  }
  // Nothing is answered, so the window's texts never depend on this call. Tests judge "Make file"
  // only by the inputs it records.
  void MakeFile(QWidget*, const MakeDialogInputs& inputs) override { Makings.push_back(inputs); }

  // A deque, so that answers pop from the front and a test can assign a brace list in the order of
  // the clicks it will make.
  std::deque<std::optional<std::string>> Answers;  // nullopt: the user cancels
  // The start_name of each open-dialog showing, in order. A cancel makes the next entry "" (see
  // OpenAnalysesTheChosenFileAndRemembersItsNameUntilACancel).
  std::vector<std::string> StartNames;
  std::vector<Message> Messages;
  // The plan dialogs: what each showing was given, and the scripted answers (nullopt: Cancel).
  std::vector<PlanDialogInputs> PlanInputs;
  std::deque<std::optional<PlanDialogAnswer>> PlanAnswers;
  std::vector<OtherSizesInputs> SizeTables;
  std::deque<std::optional<OtherSizeAnswer>> SizeAnswers;
  std::vector<MakeDialogInputs> Makings;  // what each "Make file" was given

 private:
  // Shared by the plan and size dialogs. It takes the next scripted answer, or records a failure
  // naming the dialog and answers nullopt.
  template <typename Answer>
  static std::optional<Answer> Next(std::deque<std::optional<Answer>>& script, const char* dialog) {
    if (script.empty()) {
      ADD_FAILURE() << dialog << " shown without a scripted answer";
      return std::nullopt;
    }
    std::optional<Answer> answer = script.front();
    script.pop_front();
    return answer;
  }
};

// The ten text fields AllTexts snapshots and the start-up tests check one by one. The order only
// sets the iteration order, because snapshots are keyed maps.
constexpr TextName AllNames[] = {
    TextName::VideoFileEdit,   TextName::BitrateEdit,     TextName::RecommendEdit,
    TextName::PlayTimeEdit,    TextName::FrameRateEdit,   TextName::InfoMemo,
    TextName::MinBitrateLabel, TextName::MaxBitrateLabel, TextName::QualityFactorLabel,
    TextName::QualityVerdictLabel,
};

// The window's control with that object name; a missing or differently typed control fails the test.
template <typename Widget>
Widget* Control(const MainForm& form, const char* name) {
  // findChild searches the whole tree below the window by default, so controls inside TimingPanel
  // are found as well.
  auto* control = form.Window()->findChild<Widget*>(QLatin1String(name));
  // The test goes on after the failure, so later assertions still report, under the control's
  // name.
  if (control == nullptr) ADD_FAILURE() << "no control named " << name;
  return control;
}

// A snapshot of every field's text through ReadText. Two equal snapshots show that a command
// changed no text in the window.
std::map<TextName, std::string> AllTexts(const MainForm& form) {
  std::map<TextName, std::string> texts;
  for (TextName name : AllNames) texts[name] = form.ReadText(name);
  return texts;
}

// Each test gets fresh ScriptedDialogs and workers. Forms made with Start share that one Dialogs,
// so scripted answers and records span every form a test makes.
class MainFormTest : public testing::Test {
 protected:
  // argument1 is the command-line argument. An empty string means no file, and the window starts
  // with only the default bitrate.
  std::unique_ptr<MainForm> Start(const std::string& argument1 = "") {
    return CreateMainForm(Dialogs, Workers, argument1);
  }
  ScriptedDialogs Dialogs;
  AnalysisWorkers Workers{{FRAMEFIT_WORKER}, 1};  // the real worker of this build
};

// --- construction ------------------------------------------------------------------------------

TEST_F(MainFormTest, EveryControlStandsWhereTheLayoutPutsIt) {
  // Checks each control's parent, caption, position, size and font against one table, then the
  // window-level creation order, which sets what the children list returns.
  const auto form = Start();
  const MainForm& f = *form;
  QWidget* window = f.Window();
  QWidget* panel = Control<QFrame>(f, "TimingPanel");
  // One control as the layout places it. X and Y count from the parent's contents rect, so rows
  // inside TimingPanel are offset by its edge.
  struct Row {
    const char* Name;
    QWidget* Control;
    QWidget* Parent;
    QString Text;  // caption at creation; "-" for a control without one
    int X, Y, Width, Height;  // width -1: fits its caption
  };
  // Window-level rows are in the order the controls must be created. The creation-order check
  // below reads this table, so a reordered row fails it.
  const Row rows[] = {
      {"VideoFileLabel", Control<QLabel>(f, "VideoFileLabel"), window, "Video file", 8, 16, 64, 22},
      {"BitrateLabel", Control<QLabel>(f, "BitrateLabel"), window, "Target bitrate", 256, 72, 64, 22},
      {"RecommendLabel", Control<QLabel>(f, "RecommendLabel"), window, "Recommend size", 272, 112, 97, 22},
      {"MinBitrateLabel", Control<QLabel>(f, "MinBitrateLabel"), window, "", 256, 168, 145, 17},
      {"MaxBitrateLabel", Control<QLabel>(f, "MaxBitrateLabel"), window, "", 256, 189, 145, 22},
      {"QualityFactorLabel", Control<QLabel>(f, "QualityFactorLabel"), window, "", 256, 216, 145, 22},
      {"QualityVerdictLabel", Control<QLabel>(f, "QualityVerdictLabel"), window, "", 8, 280, 393, 17},
      {"VideoFileEdit", Control<QLineEdit>(f, "VideoFileEdit"), window, "", 71, 14, 225, 22},
      {"OpenButton", Control<QPushButton>(f, "OpenButton"), window, "Open", 296, 16, 64, 22},
      {"InfoMemo", Control<QPlainTextEdit>(f, "InfoMemo"), window, "", 8, 48, 241, 121},
      {"BitrateEdit", Control<QLineEdit>(f, "BitrateEdit"), window, "1000", 328, 70, 49, 22},
      {"RecommendEdit", Control<QLineEdit>(f, "RecommendEdit"), window, "", 264, 136, 100, 22},
      {"ReCalcButton", Control<QPushButton>(f, "ReCalcButton"), window, "ReCalc", 24, 248, 56, 22},
      {"AboutButton", Control<QPushButton>(f, "AboutButton"), window, "About", 240, 248, 64, 22},
      {"CloseButton", Control<QPushButton>(f, "CloseButton"), window, "Close", 136, 248, 64, 22},
      {"NewSizeButton", Control<QPushButton>(f, "NewSizeButton"), window, "New size", 328, 248, 64, 22},
      {"TimingPanel", Control<QFrame>(f, "TimingPanel"), window, "-", 8, 176, 241, 65},
      {"PlayTimeLabel", Control<QLabel>(f, "PlayTimeLabel"), panel, "PlayTime:", 5, 4, -1, -1},
      {"FrameRateLabel", Control<QLabel>(f, "FrameRateLabel"), panel, "FrameRate", 7, 31, -1, -1},
      {"SecondsLabel", Control<QLabel>(f, "SecondsLabel"), panel, "in sec", 167, 5, 64, 22},
      {"PlayTimeEdit", Control<QLineEdit>(f, "PlayTimeEdit"), panel, "", 63, 2, 100, 22},
      {"FrameRateEdit", Control<QLineEdit>(f, "FrameRateEdit"), panel, "", 63, 31, 100, 22},
      {"BitrateForSizeButton", Control<QPushButton>(f, "BitrateForSizeButton"), window, "\u2026", 380, 70, 22, 22},
      {"OtherSizesButton", Control<QPushButton>(f, "OtherSizesButton"), window, "\u2026", 367, 136, 22, 22},
      {"MakeFileButton", Control<QPushButton>(f, "MakeFileButton"), window, "Make file\u2026", 81, 248, 54, 22},
  };

  // Created in the table's order: a parent lists its children in the order they were made.
  std::vector<QObject*> expected_order;
  // Only the window's own children are compared. TimingPanel's children are not part of this
  // order.
  for (const Row& row : rows) {
    if (row.Parent == window) expected_order.push_back(row.Control);
  }
  std::vector<QObject*> window_children;
  // children() also returns non-widget objects such as shortcuts or timers. They are filtered out
  // so that only controls are compared.
  for (QObject* child : window->children()) {
    if (child->isWidgetType()) window_children.push_back(child);
  }
  EXPECT_EQ(window_children, expected_order);

  // The window font's metrics give the fit-to-caption sizes and the font-height check at the end.
  const QFontMetrics metrics(window->font());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // A fatal assertion inside the loop ends the whole test. A missing control would otherwise be
    // dereferenced below.
    ASSERT_NE(row.Control, nullptr);
    EXPECT_EQ(row.Control->parentWidget(), row.Parent);
    // Stays "-" for a control that is not one of the four text-bearing types, which is
    // TimingPanel's "-" row.
    QString text = "-";
    if (auto* label = qobject_cast<QLabel*>(row.Control)) text = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(row.Control)) text = edit->text();
    if (auto* button = qobject_cast<QPushButton*>(row.Control)) text = button->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(row.Control)) text = memo->toPlainText();
    EXPECT_EQ(text.toStdString(), row.Text.toStdString());
    // For a -1 row the width is the caption's advance plus one. A caption measuring 52 pixels
    // expects a width of 53, and the height is likewise the font height plus one.
    const int width = row.Width >= 0 ? row.Width : metrics.horizontalAdvance(row.Text) + 1;
    const int height = row.Height >= 0 ? row.Height : metrics.height() + 1;
    // Positions count from the parent's client area, inside the panel's sunken edge.
    const QPoint origin = row.Parent->contentsRect().topLeft();
    EXPECT_EQ(row.Control->geometry(), QRect(origin + QPoint(row.X, row.Y), QSize(width, height)));
    // Every control is expected to carry the window's font, so captions measured with the window
    // metrics match.
    EXPECT_EQ(row.Control->font(), window->font());
  }
  EXPECT_EQ(panel->contentsRect().topLeft(), QPoint(1, 1));  // a thin edge, one pixel

  // The buttons added to the first layout lie in free space: inside the client area, over no other
  // control.
  for (const char* name : {"BitrateForSizeButton", "OtherSizesButton", "MakeFileButton"}) {
    SCOPED_TRACE(name);
    const QRect button = Control<QPushButton>(f, name)->geometry();
    EXPECT_TRUE(QRect(0, 0, ClientWidth, ClientHeight).contains(button));
    for (const Row& row : rows) {
      // A button's own row is skipped by comparing geometry, since every other row has a different
      // rectangle.
      if (row.Parent == window && row.Control->geometry() != button) {
        EXPECT_FALSE(row.Control->geometry().intersects(button)) << row.Name;
      }
    }
  }

  // Its caption is read whole, within the button's edge of 2 pixels on each side.
  EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("Make file\u2026")) + 4, 54);
  // The client size is pinned both to the shared constants and to the literal 405x295, so changing
  // the constants alone fails this test.
  EXPECT_EQ(window->size(), QSize(ClientWidth, ClientHeight));
  EXPECT_EQ(window->size(), QSize(405, 295));
  EXPECT_EQ(window->windowTitle().toStdString(), "Calc the best size for XviD 1.1");
  // The whole layout was laid out for this font height, so a different default font would move the
  // fit-to-caption sizes.
  EXPECT_EQ(metrics.height(), WindowFontHeight);
  // With no file to analyse, creating the form does not show it.
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainFormTest, WindowIsCentredOnThePrimaryScreenAndStaysResizable) {
  const auto form = Start();
  QWidget& window = *form->Window();
  // The primary screen's geometry, including its offset, since the expected position is added to
  // screen.topLeft().
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QSize outer = window.frameGeometry().size();
  // Centred using the frame size. For example, a 1024-wide screen at x 0 with a 415-wide frame
  // gives (1024 - 415) >> 1 = 304.
  EXPECT_EQ(window.pos(), screen.topLeft() + QPoint((screen.width() - outer.width()) >> 1,
                                                    (screen.height() - outer.height()) >> 1));
  // No layout manager, so controls keep absolute positions, and a differing minimum and maximum
  // size leaves the window resizable.
  EXPECT_EQ(window.layout(), nullptr);
  EXPECT_NE(window.minimumSize(), window.maximumSize());

  // A larger window leaves every control where it was.
  const QRect memo = Control<QPlainTextEdit>(*form, "InfoMemo")->geometry();
  // The window is shown and resized, and the pending resize events are processed before the memo's
  // geometry is read again.
  window.show();
  window.resize(700, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(Control<QPlainTextEdit>(*form, "InfoMemo")->geometry(), memo);
}

TEST_F(MainFormTest, ControlsHaveTheirKindsLook) {
  const auto form = Start();
  const MainForm& f = *form;

  // The memo is read-only, yet its text can still be selected by mouse and keyboard for copying.
  EXPECT_TRUE(Control<QPlainTextEdit>(f, "InfoMemo")->isReadOnly());
  EXPECT_TRUE(Control<QPlainTextEdit>(f, "InfoMemo")->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(Control<QPlainTextEdit>(f, "InfoMemo")->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
  EXPECT_EQ(Control<QPlainTextEdit>(f, "InfoMemo")->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(Control<QPlainTextEdit>(f, "InfoMemo")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Control<QPlainTextEdit>(f, "InfoMemo")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  EXPECT_EQ(Control<QLabel>(f, "QualityVerdictLabel")->frameShape(), QFrame::Box);
  EXPECT_EQ(Control<QLabel>(f, "QualityVerdictLabel")->frameShadow(), QFrame::Plain);
  EXPECT_EQ(Control<QLabel>(f, "QualityVerdictLabel")->lineWidth(), 1);
  EXPECT_EQ(Control<QLabel>(f, "QualityVerdictLabel")->alignment(), Qt::AlignLeft | Qt::AlignTop);
  EXPECT_EQ(Control<QFrame>(f, "TimingPanel")->frameShape(), QFrame::Panel);
  EXPECT_EQ(Control<QFrame>(f, "TimingPanel")->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(Control<QLabel>(f, "VideoFileLabel")->alignment(), Qt::AlignLeft | Qt::AlignTop);
  EXPECT_FALSE(Control<QLabel>(f, "VideoFileLabel")->wordWrap());
  EXPECT_TRUE(Control<QLineEdit>(f, "VideoFileEdit")->hasFrame());

  // Colours as drawn: the face colour behind labels, the window background colour in the edit
  // boxes (the read-only memo too), the verdict label's border in the window-text colour.
  const QPalette palette = f.Window()->palette();
  // If these two palette colours were equal, the pixel checks below could not tell a label's
  // background from an edit's.
  ASSERT_NE(palette.color(QPalette::Button), palette.color(QPalette::Base));
  // grab() renders the window into a pixmap without showing it, so the offscreen platform gives
  // exact pixels.
  const QImage image = f.Window()->grab().toImage();
  const auto pixel = [&image](int x, int y) { return QColor(image.pixel(x, y)); };
  EXPECT_EQ(pixel(2, 2), palette.color(QPalette::Button));                // the window itself
  // VideoFileLabel sits at 8,16 and is 64x22. The point 60,20 inside it is past its caption, so
  // only the background shows there.
  EXPECT_EQ(pixel(8 + 60, 16 + 20), palette.color(QPalette::Button));     // VideoFileLabel, no text there
  EXPECT_EQ(pixel(8 + 150, 48 + 60), palette.color(QPalette::Base));      // InfoMemo
  EXPECT_EQ(pixel(71 + 200, 14 + 11), palette.color(QPalette::Base));     // VideoFileEdit
  // The panel's x of 8 plus its 1-pixel edge gives the 9, the edit's x of 63 plus 90 lands inside
  // it, and 176 + 1 + 31 + 11 is mid-height in the 22-pixel edit.
  EXPECT_EQ(pixel(63 + 90 + 9, 176 + 1 + 31 + 11), palette.color(QPalette::Base));  // FrameRateEdit
  // The verdict label spans x 8 to 400 and y 280 to 296. Its left column at mid-height and its top
  // row are border, and 200,288 is inside.
  EXPECT_EQ(pixel(8, 288), palette.color(QPalette::WindowText));          // verdict's left border
  EXPECT_EQ(pixel(200, 280), palette.color(QPalette::WindowText));        // verdict's top border
  EXPECT_EQ(pixel(200, 288), palette.color(QPalette::Button));            // verdict's inside

  // Keyboard focus starts in VideoFileEdit.
  f.Window()->show();
  // The window must be active before focusWidget reports the start control.
  QApplication::setActiveWindow(f.Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.Window()));
  EXPECT_EQ(QApplication::focusWidget(), Control<QLineEdit>(f, "VideoFileEdit"));
}

// --- start-up ----------------------------------------------------------------------------------

TEST_F(MainFormTest, WithoutAFileOnlyTheBitrateHasText) {
  // An empty argument, a missing file, a folder, and a real path wrapped in quotes. The quotes
  // stay part of the name, so that file is not found either.
  for (const std::string& argument : {std::string(), Fixtures + "/no such file.avi", Fixtures,
                                     "\"" + XvidFile + "\""}) {
    SCOPED_TRACE(argument);
    const auto form = Start(argument);
    for (TextName name : AllNames) {
      EXPECT_EQ(form->ReadText(name), name == TextName::BitrateEdit ? "1000" : "")
          << TextNameString(name);
    }
    // No file analysed means the play time and frame ratio stay zero.
    EXPECT_EQ(form->State.PlayTimeSeconds, 0);
    EXPECT_EQ(form->State.FrameRatio, 0.0);
  }
  // A bad argument raises no message at start-up.
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTest, StartupWithAFileHasTheResultsInPlaceBeforeTheWindowShows) {
  const auto form = Start(XvidFile);
  // The analysis ran inside CreateMainForm, so every result is written while the window is still
  // hidden.
  EXPECT_FALSE(form->Window()->isVisible());
  EXPECT_EQ(form->ReadText(TextName::VideoFileEdit), XvidFile);
  const std::string memo = form->ReadText(TextName::InfoMemo);
  // The program's copy of the memo uses CR LF line ends. ToDisplayText gives what the widget
  // shows.
  EXPECT_NE(memo.find(" Playtime:   00:00:02\r\nContainer: AVI\r\n"), std::string::npos) << memo;
  EXPECT_NE(memo.find("\r\nWidth and Height:720x576\r\nFrame: 25.000\r\n"), std::string::npos) << memo;
  // Shown with the toolkit's line ends; the program keeps its own copy with CR LF.
  EXPECT_EQ(Control<QPlainTextEdit>(*form, "InfoMemo")->toPlainText(), ToDisplayText(memo));
  EXPECT_EQ(form->ReadText(TextName::PlayTimeEdit), "2");
  EXPECT_EQ(form->ReadText(TextName::FrameRateEdit), "25.000");
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "464:352");
  EXPECT_EQ(Control<QLabel>(*form, "MinBitrateLabel")->text().toStdString(), "Min Bitrate: 816");
  EXPECT_EQ(Control<QLabel>(*form, "MaxBitrateLabel")->text().toStdString(), "Max Bitrate: 2041");
  EXPECT_EQ(Control<QLabel>(*form, "QualityFactorLabel")->text().toStdString(), "Quality factor:  0.245");
  EXPECT_EQ(Control<QLabel>(*form, "QualityVerdictLabel")->text().toStdString(), "Quality is good");

  // Start-up leaves the open dialog's name empty.
  Dialogs.Answers.push_back(std::nullopt);
  const auto before = AllTexts(*form);
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_EQ(Dialogs.StartNames, std::vector<std::string>{""});
  EXPECT_EQ(AllTexts(*form), before);
}

// A Latin-1 name on the command line is the file analysed, as the same file under a UTF-8 name is,
// even beside a file whose name has U+FFFD in that place; the box keeps the name's bytes.
TEST_F(MainFormTest, ANameThatIsNotUtf8IsTheFileAnalysed) {
  // Removed first, so a folder left by an earlier failed run does not make copy_file fail.
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "framefit-window-latin1";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Byte-exact names. The first holds one byte that is not valid UTF-8, and the second holds the
  // UTF-8 bytes for the same letter.
  const std::string latin1 = (folder / "caf\xe9.avi").string();
  const std::string utf8 = (folder / "caf\xc3\xa9.avi").string();
  std::filesystem::copy_file(XvidFile, latin1);
  std::filesystem::copy_file(XvidFile, utf8);
  // The third file holds different media. If the byte name were decoded with a replacement
  // character, the window would open this one and report its frame size instead.
  std::filesystem::copy_file(test::FixturePath("video_only.mp4"), folder / "caf\xef\xbf\xbd.avi");

  // Both forms exist at once, and the file names are the only expected difference between them.
  const auto by_latin1 = Start(latin1);
  const auto by_utf8 = Start(utf8);
  EXPECT_EQ(by_latin1->ReadText(TextName::VideoFileEdit), latin1);
  auto latin1_texts = AllTexts(*by_latin1);
  auto utf8_texts = AllTexts(*by_utf8);
  // The VideoFileEdit entries differ by the names' bytes, so they are dropped before the rest of
  // the snapshots are compared.
  latin1_texts.erase(TextName::VideoFileEdit);
  utf8_texts.erase(TextName::VideoFileEdit);
  EXPECT_EQ(latin1_texts, utf8_texts);
  // 720x576 is the copied AVI's frame, so the Latin-1 name reached that file.
  EXPECT_NE(latin1_texts[TextName::InfoMemo].find("Width and Height:720x576"), std::string::npos);
  EXPECT_TRUE(Dialogs.Messages.empty());
  std::filesystem::remove_all(folder);
}

TEST_F(MainFormTest, RelativeAndNonAsciiArgumentsAreTakenAsWritten) {
  const auto saved = std::filesystem::current_path();
  // The argument is relative, so the working folder must be the fixtures folder while Start
  // analyses. It is restored at once, because the file is read only inside Start.
  std::filesystem::current_path(Fixtures);
  const auto form = Start("Über größe clip.avi");
  std::filesystem::current_path(saved);
  EXPECT_EQ(form->ReadText(TextName::VideoFileEdit), "Über größe clip.avi");
  // The QString is the UTF-16 form of the same words, so the argument's bytes were read as UTF-8.
  EXPECT_EQ(Control<QLineEdit>(*form, "VideoFileEdit")->text(), QStringLiteral(u"Über größe clip.avi"));
  // 320x240 is this fixture's frame, so the relative, non-ASCII name found the file.
  EXPECT_NE(form->ReadText(TextName::InfoMemo).find("Width and Height:320x240\r\n"), std::string::npos);
  EXPECT_FALSE(form->ReadText(TextName::RecommendEdit).empty());
}

TEST_F(MainFormTest, ArithmeticErrorAtStartupIsReportedOnceTheLoopRuns) {
  // Under one second of play time: PlayTimeEdit reads 0 and the quality factor divides by zero.
  const auto form = Start(Fixtures + "/short_clip.avi");
  // "0" in the box is what makes the quality factor divide by zero.
  EXPECT_EQ(form->ReadText(TextName::PlayTimeEdit), "0");
  EXPECT_FALSE(form->ReadText(TextName::RecommendEdit).empty());  // written before the failing step
  // The verdict stays empty because the failing step stops the calculation before the verdict is
  // written.
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "");
  // The warning waits for the event loop, so nothing is shown while the form is being built.
  EXPECT_TRUE(Dialogs.Messages.empty());

  form->Window()->show();
  // One pass of the loop delivers the queued warning to ShowMessage.
  QCoreApplication::processEvents();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Caption, WindowCaption);
  EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
  EXPECT_EQ(Dialogs.Messages[0].Text, "The play time is 0 seconds: enter the play time.");
}

// --- commands ----------------------------------------------------------------------------------

// A file cut short is calculated from its header, and a warning says it is damaged.
TEST_F(MainFormTest, OpeningAFileCutShortWarnsThatItIsDamaged) {
  const auto form = Start();
  // The truncated AVI still gives the header's 2 s and the same size as the whole file, along with
  // exactly one warning naming the path.
  Dialogs.Answers = {Fixtures + "/truncated.avi"};
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_EQ(form->ReadText(TextName::PlayTimeEdit), "2");
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "464:352");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
  EXPECT_EQ(Dialogs.Messages[0].Text, Fixtures + "/truncated.avi: the file is damaged: it is cut short, and holds less "
                                                 "than its header promises; the play time and bitrates are the header's");
}

TEST_F(MainFormTest, OpenAnalysesTheChosenFileAndRemembersItsNameUntilACancel) {
  const auto form = Start();
  // Three answers for the three clicks below: a file, then two cancels.
  Dialogs.Answers = {XvidFile, std::nullopt, std::nullopt};

  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_EQ(form->ReadText(TextName::VideoFileEdit), XvidFile);
  EXPECT_NE(form->ReadText(TextName::InfoMemo).find("Width and Height:720x576\r\n"), std::string::npos);
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "464:352");
  EXPECT_EQ(form->ReadText(TextName::MinBitrateLabel), "Min Bitrate: 816");
  EXPECT_EQ(form->ReadText(TextName::MaxBitrateLabel), "Max Bitrate: 2041");
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.245");
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is good");
  // OpenDialog.FileName keeps the chosen path and is passed as the start name on the next showing.
  EXPECT_EQ(form->OpenDialog.FileName, XvidFile);

  // A cancel changes nothing in the window but forgets the name.
  const auto after_open = AllTexts(*form);
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_EQ(AllTexts(*form), after_open);
  // A cancel empties FileName even though the window's texts keep the earlier file's results.
  EXPECT_EQ(form->OpenDialog.FileName, "");
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);

  // The second showing starts at the opened file, and the third starts at "" after the cancel.
  EXPECT_EQ(Dialogs.StartNames, (std::vector<std::string>{"", XvidFile, ""}));
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTest, ReCalcWorksFromTheStateAndTheNewBitrate) {
  const auto form = Start();
  const auto untouched = AllTexts(*form);
  // With nothing analysed the state has no frame, so ReCalc writes nothing.
  QTest::mouseClick(Control<QPushButton>(*form, "ReCalcButton"), Qt::LeftButton);
  EXPECT_EQ(AllTexts(*form), untouched);  // nothing analysed yet: nothing to size

  Dialogs.Answers = {XvidFile};
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  const std::string memo = form->ReadText(TextName::InfoMemo);
  // ReCalc reads the bitrate box, so typing 2000 changes the recommendation.
  Control<QLineEdit>(*form, "BitrateEdit")->setText("2000");
  // The file is not read again: a path typed over the old one changes nothing.
  Control<QLineEdit>(*form, "VideoFileEdit")->setText("/nonexistent.avi");
  QTest::mouseClick(Control<QPushButton>(*form, "ReCalcButton"), Qt::LeftButton);
  // These are the results for the same 720x576 file at 2000 instead of 1000.
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "656:496");
  EXPECT_EQ(form->ReadText(TextName::MinBitrateLabel), "Min Bitrate: 1626");
  EXPECT_EQ(form->ReadText(TextName::MaxBitrateLabel), "Max Bitrate: 4067");
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.246");
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is good");
  // The memo is unchanged: ReCalc sizes from the stored state and never re-analyses.
  EXPECT_EQ(form->ReadText(TextName::InfoMemo), memo);
  EXPECT_EQ(form->ReadText(TextName::VideoFileEdit), "/nonexistent.avi");
}

TEST_F(MainFormTest, NewSizeJudgesTheTypedSize) {
  const auto form = Start(XvidFile);
  // A size typed in the width:height form that NewSize reads.
  Control<QLineEdit>(*form, "RecommendEdit")->setText("720:576");
  QTest::mouseClick(Control<QPushButton>(*form, "NewSizeButton"), Qt::LeftButton);
  // NewSize judges only the typed size. The recommendation, RecommendEdit's text and the bitrate
  // range stay as they were.
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is bad. change the size or the bitrate");
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.096");
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "720:576");
  EXPECT_EQ(form->ReadText(TextName::MinBitrateLabel), "Min Bitrate: 816");
}

TEST_F(MainFormTest, ArithmeticErrorShowsAWarningAndTheWindowStaysUsable) {
  const auto form = Start();
  // No file has been opened: every value NewSize needs comes from the typed boxes.
  Control<QLineEdit>(*form, "PlayTimeEdit")->setText("5400");
  Control<QLineEdit>(*form, "FrameRateEdit")->setText("25");
  // Without a ":" separator the height parses as 0, which is the case NewSize reports rather than
  // divides by.
  Control<QLineEdit>(*form, "RecommendEdit")->setText("720x576");  // no ":": the height reads 0
  QTest::mouseClick(Control<QPushButton>(*form, "NewSizeButton"), Qt::LeftButton);

  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  // The warning names the expected form with an example.
  EXPECT_EQ(Dialogs.Messages[0].Text,
            "The size has no width or no height: write it as width:height, for example 512:384.");
  EXPECT_EQ(Dialogs.Messages[0].Caption, WindowCaption);
  EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
  // The failing step ends the command before a verdict is written.
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "");
  EXPECT_EQ(form->State.PlayTimeSeconds, 5400);  // taken from the box before the failing step

  // The same window recovers: a corrected size is judged normally, and no new message is raised.
  Control<QLineEdit>(*form, "RecommendEdit")->setText("720:576");
  QTest::mouseClick(Control<QPushButton>(*form, "NewSizeButton"), Qt::LeftButton);
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.096");
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is bad. change the size or the bitrate");
  EXPECT_EQ(Dialogs.Messages.size(), 1u);
}

TEST_F(MainFormTest, AboutShowsTheVersionAndFourLinesUnderTheWindowCaptionWithoutIcon) {
  const auto form = Start();
  QTest::mouseClick(Control<QPushButton>(*form, "AboutButton"), Qt::LeftButton);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Caption, "Calc the best size for XviD 1.1");
  // MessageIcon::None: the About box is the only message here without a warning icon.
  EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::None);
  // The text is string literals glued to the two page macros. Each line ends in CR LF, and the
  // last line has no line end.
  EXPECT_EQ(Dialogs.Messages[0].Text,
            "framefit 1.0.0\r\n"
            "Copyright (C) 2026 the framefit authors\r\n"
            "This program calculate the best size for the bitrate\r\n"
            "Visit my Site: " FRAMEFIT_HOME_PAGE "\r\n" FRAMEFIT_ISSUES_PAGE);
}

// --- analyses that take long -------------------------------------------------------------------

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A folder of its own for the files a test makes.
class SlowFileTest : public MainFormTest {
 protected:
  // mkdtemp replaces the XXXXXX in the buffer itself, which is why the pattern is a mutable string
  // passed by data().
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "framefit-ui-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  // Everything a test wrote with Make is removed with the folder, pass or fail.
  void TearDown() override { std::filesystem::remove_all(Dir); }
  // Writes the bytes into the test's folder and returns the full path, ready to pass as an
  // argument or an open-dialog answer.
  std::string Make(const std::string& name, const test::Bytes& bytes) const {
    test::WriteFile(Dir / name, bytes);
    return (Dir / name).string();
  }

  std::filesystem::path Dir;
};

TEST_F(SlowFileTest, ARunawayFileEndsAtTheDeadlineWithAWarningAndTheNextOpenWorks) {
  // A file built from the fixtures whose analysis does not finish on its own.
  const std::string runaway = Make("runaway.mkv", test::RunawayMatroska(Fixtures));
  const std::string took_longer =
      runaway + ": the analysis took longer than 1 second and was stopped; the file may be damaged, or the disk is slow";
  // This test's own workers, with a one-second deadline, replace the fixture's default workers.
  AnalysisWorkers workers({FRAMEFIT_WORKER, 1s}, 1);

  // At start-up: the window shows while the analysis runs, the box comes once the loop runs.
  const auto start = Clock::now();
  const auto form = CreateMainForm(Dialogs, workers, runaway);
  // The bound allows the deadline, the kill grace after it, and one second of slack for start-up.
  EXPECT_LT(Clock::now() - start, 1s + WorkerKillGrace + 1s);
  // Unlike a plain start, the long analysis makes the window show before CreateMainForm returns.
  EXPECT_TRUE(form->Window()->isVisible());
  EXPECT_TRUE(Dialogs.Messages.empty());
  // The deadline warning is queued. One pass of the loop delivers it.
  QCoreApplication::processEvents();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Caption, WindowCaption);
  EXPECT_EQ(Dialogs.Messages[0].Text, took_longer);
  EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
  for (TextName name : AllNames) {
    // After the deadline only the path and the default bitrate are written. Every result box stays
    // empty.
    const std::string expected = name == TextName::BitrateEdit ? "1000" : name == TextName::VideoFileEdit ? runaway : "";
    EXPECT_EQ(form->ReadText(name), expected) << TextNameString(name);
  }

  // Through Open, after a good file: the boxes stand as after a file the library cannot open.
  const std::string not_media = Fixtures + "/not_media.txt";
  // In order: a good file, a non-media file, the good file again, the runaway file, and the good
  // file once more.
  Dialogs.Answers = {XvidFile, not_media, XvidFile, runaway, XvidFile};
  const auto open = [&form] { QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton); };
  open();
  // The non-media file's snapshot is the reference for how a failed analysis leaves the boxes.
  open();
  auto after_not_media = AllTexts(*form);
  // Two messages so far: the runaway one from start-up and the one for the non-media file.
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  open();
  const auto open_start = Clock::now();
  open();
  // Through Open there is no start-up slack: just the deadline and the kill grace.
  EXPECT_LT(Clock::now() - open_start, 1s + WorkerKillGrace);
  ASSERT_EQ(Dialogs.Messages.size(), 3u);
  EXPECT_EQ(Dialogs.Messages[2].Caption, WindowCaption);
  EXPECT_EQ(Dialogs.Messages[2].Text, took_longer);
  auto after_runaway = AllTexts(*form);
  EXPECT_EQ(after_runaway[TextName::VideoFileEdit], runaway);
  after_not_media.erase(TextName::VideoFileEdit);
  after_runaway.erase(TextName::VideoFileEdit);
  // Apart from the path, the runaway file leaves the boxes exactly as the non-media file did.
  EXPECT_EQ(after_runaway, after_not_media);
  EXPECT_EQ(after_runaway[TextName::RecommendEdit], "464:352");  // the good file's, left standing
  // The stored frame ratio is cleared, so ReCalc and the other commands no longer size from the
  // earlier file.
  EXPECT_EQ(form->State.FrameRatio, 0.0);

  open();
  EXPECT_NE(form->ReadText(TextName::InfoMemo).find("Width and Height:720x576\r\n"), std::string::npos);
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "464:352");
  // 1.25 matches 720 / 576. After a stopped worker, the next analysis of the good file works
  // again.
  EXPECT_EQ(form->State.FrameRatio, 1.25);
  // The good file adds no message.
  EXPECT_EQ(Dialogs.Messages.size(), 3u);
}

// faulty_worker takes 2 s over slow.avi: the window shows at StartupShowDelay, empty and under a
// busy cursor, and the results fill in when the analysis ends.
TEST_F(SlowFileTest, AtStartUpASlowAnalysisShowsTheWindowFirst) {
  // A byte copy of the AVI fixture, under the name faulty_worker is slow on.
  const std::string slow = Make("slow.avi", test::ReadFile(XvidFile));
  AnalysisWorkers workers({FAULTY_WORKER}, 1);

  std::optional<Clock::duration> shown_after;
  std::string memo_when_shown;
  bool busy_when_shown = false;
  const auto start = Clock::now();
  // The window is created inside CreateMainForm, so the only way to watch it is through timer
  // ticks delivered while that call runs the loop.
  QTimer watch;  // runs while the window waits, as the loop runs then
  watch.setInterval(10);
  // The form pointer does not exist until CreateMainForm returns, so the window is found among the
  // top-level widgets by its caption and visibility.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Only the first sighting is kept: its time and what was on the window then.
    if (shown_after) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->windowTitle() != QString::fromUtf8(WindowCaption) || !window->isVisible()) continue;
      shown_after = Clock::now() - start;
      memo_when_shown = window->findChild<QPlainTextEdit*>("InfoMemo")->toPlainText().toStdString();
      // A wait-shaped override cursor means the window shows busy. It must be gone once the
      // analysis ends.
      busy_when_shown = QGuiApplication::overrideCursor() != nullptr &&
                        QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
  });
  watch.start();
  const auto form = CreateMainForm(Dialogs, workers, slow);
  // CreateMainForm blocks until the analysis ends, so this is the analysis time: at least the
  // worker's 2 s.
  const auto ended_after = Clock::now() - start;
  watch.stop();

  ASSERT_TRUE(shown_after.has_value()) << "the window was not shown while the analysis ran";
  EXPECT_GE(*shown_after, StartupShowDelay);
  // The window must show within half a second after StartupShowDelay, not only when the analysis
  // ends.
  EXPECT_LT(*shown_after, StartupShowDelay + 500ms);
  EXPECT_EQ(memo_when_shown, "");
  EXPECT_TRUE(busy_when_shown);
  EXPECT_GE(ended_after, 2s);
  EXPECT_NE(form->ReadText(TextName::InfoMemo).find("Width and Height:720x576\r\n"), std::string::npos);
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "464:352");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Any queued warning would arrive in this pass, and none is expected.
  QCoreApplication::processEvents();
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTest, CloseEndsTheMessageLoopAfterTheClickReturns) {
  const auto form = Start();
  form->Window()->show();
  QTest::mouseClick(Control<QPushButton>(*form, "CloseButton"), Qt::LeftButton);
  // The click only posts the quit, so the window is still visible when the click returns.
  EXPECT_TRUE(form->Window()->isVisible());  // the request is posted

  QTimer watchdog;  // a loop that does not end fails instead of hanging
  watchdog.setSingleShot(true);
  // After ten seconds the loop is ended with 1, so a close that never arrives fails the exec()
  // check instead of hanging the run.
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(10000);
  // exec() returns 0 from the posted request, and the window has closed by then.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(form->Window()->isVisible());
  EXPECT_TRUE(Dialogs.Messages.empty());
}

// --- the plan for a file size, and other sizes ---------------------------------------------------

TEST_F(MainFormTest, BitrateForASizeLandsInTheBoxAndIsRecalculatedAsReCalcDoes) {
  const auto form = Start(XvidFile);
  // One answer at 2000 with "dvd5" as the target, then a cancel for the second click.
  Dialogs.PlanAnswers = {PlanDialogAnswer{2000, "dvd5"}, std::nullopt};
  QTest::mouseClick(Control<QPushButton>(*form, "BitrateForSizeButton"), Qt::LeftButton);
  ASSERT_EQ(Dialogs.PlanInputs.size(), 1u);
  // The first showing starts from the default target text.
  EXPECT_EQ(Dialogs.PlanInputs[0].TargetText, "cd80");
  // What ReCalc gives with 2000 typed (ReCalcWorksFromTheStateAndTheNewBitrate).
  EXPECT_EQ(form->ReadText(TextName::BitrateEdit), "2000");
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "656:496");
  EXPECT_EQ(form->ReadText(TextName::MinBitrateLabel), "Min Bitrate: 1626");
  EXPECT_EQ(form->ReadText(TextName::MaxBitrateLabel), "Max Bitrate: 4067");
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.246");
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is good");

  // A cancel changes nothing; the next showing starts from the size asked for last.
  const auto before = AllTexts(*form);
  QTest::mouseClick(Control<QPushButton>(*form, "BitrateForSizeButton"), Qt::LeftButton);
  ASSERT_EQ(Dialogs.PlanInputs.size(), 2u);
  // The target from the last accepted answer is remembered and passed back in.
  EXPECT_EQ(Dialogs.PlanInputs[1].TargetText, "dvd5");
  EXPECT_EQ(AllTexts(*form), before);
  EXPECT_TRUE(Dialogs.Messages.empty());

  // Without a file the bitrate still lands, and ReCalc has nothing to size.
  const auto empty = Start();
  Dialogs.PlanAnswers = {PlanDialogAnswer{1500, "dvd5"}};
  auto expected = AllTexts(*empty);
  // Only the bitrate box is expected to change, because ReCalc finds no frame to size.
  expected[TextName::BitrateEdit] = "1500";
  QTest::mouseClick(Control<QPushButton>(*empty, "BitrateForSizeButton"), Qt::LeftButton);
  EXPECT_EQ(AllTexts(*empty), expected);
}

TEST_F(MainFormTest, BitrateForASizeStartsFromWhatTheLastAnalysisFoundElseFromTheBoxes) {
  // One file history and the inputs the plan dialog must then receive.
  struct Case {
    const char* What;
    std::vector<std::string> Opened;  // in turn, through Open
    std::optional<Container> FileContainer;
    std::string ContainerText, PlayTime, FrameRate;
    std::vector<std::pair<double, AudioCodec>> Tracks;  // kbit/s 0: not known
  };
  // The tracks' order and count must match what the analysis found. A track with no known bitrate
  // appears as 0 kbit/s.
  const Case cases[] = {
      // The duration keeps its milliseconds, where the box shows whole seconds ("2").
      {"AVI with MP3", {XvidFile}, Container::Avi, "AVI", "2.04", "25.000", {{32.0, AudioCodec::Mp3}}},
      {"Matroska without the AAC's bitrate", {Fixtures + "/h264_aac.mkv"}, Container::Matroska, "Matroska", "1.522",
       "29.970", {{0.0, AudioCodec::Aac}}},
      {"MP4 without sound", {Fixtures + "/video_only.mp4"}, Container::Mp4, "MPEG-4", "1", "25.000", {}},
      // A file that gave nothing leaves the boxes as the earlier one filled them, and no audio.
      {"a text file after the AVI", {XvidFile, Fixtures + "/not_media.txt"}, std::nullopt, "", "2", "25.000", {}},
  };
  // A fresh form for each case, each file opened in turn through Open with a one-answer script.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const auto form = Start();
    for (const std::string& path : c.Opened) {
      Dialogs.Answers = {path};
      QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
    }
    // A cancel, so the dialog is shown only to capture its inputs.
    Dialogs.PlanAnswers = {std::nullopt};
    // Cleared so index 0 is this case's showing, since Dialogs outlives the forms of earlier
    // cases.
    Dialogs.PlanInputs.clear();
    QTest::mouseClick(Control<QPushButton>(*form, "BitrateForSizeButton"), Qt::LeftButton);
    ASSERT_EQ(Dialogs.PlanInputs.size(), 1u);
    const PlanDialogInputs& given = Dialogs.PlanInputs[0];
    EXPECT_EQ(given.FileContainer, c.FileContainer);
    EXPECT_EQ(given.ContainerText, c.ContainerText);
    EXPECT_EQ(given.PlayTimeText, c.PlayTime);
    EXPECT_EQ(given.FrameRateText, c.FrameRate);
    ASSERT_EQ(given.AudioTracks.size(), c.Tracks.size());
    for (std::size_t i = 0; i < c.Tracks.size(); ++i) {
      EXPECT_EQ(given.AudioTracks[i].Audio.Kbps, c.Tracks[i].first);
      // KnownBitrate is true exactly when the expected kbit/s is above 0.
      EXPECT_EQ(given.AudioTracks[i].KnownBitrate, c.Tracks[i].first > 0);
      EXPECT_EQ(given.AudioTracks[i].Audio.Codec, c.Tracks[i].second);
    }
  }

  // Nothing analysed: the play time and frame rate as typed into the boxes.
  const auto form = Start();
  // Typed texts pass through unchanged as strings: "29.97" is not reformatted.
  Control<QLineEdit>(*form, "PlayTimeEdit")->setText("5400");
  Control<QLineEdit>(*form, "FrameRateEdit")->setText("29.97");
  Dialogs.PlanAnswers = {std::nullopt};
  Dialogs.PlanInputs.clear();
  QTest::mouseClick(Control<QPushButton>(*form, "BitrateForSizeButton"), Qt::LeftButton);
  ASSERT_EQ(Dialogs.PlanInputs.size(), 1u);
  EXPECT_EQ(Dialogs.PlanInputs[0].PlayTimeText, "5400");
  EXPECT_EQ(Dialogs.PlanInputs[0].FrameRateText, "29.97");
  EXPECT_EQ(Dialogs.PlanInputs[0].FileContainer, std::nullopt);
  EXPECT_TRUE(Dialogs.PlanInputs[0].AudioTracks.empty());
}

TEST_F(MainFormTest, OtherSizesShowsTheFilesTableAndTheChosenSizeIsJudgedAsNewSizeDoes) {
  const auto form = Start(XvidFile);
  // The first click chooses 720x576 without a crop or measured best. The second cancels.
  Dialogs.SizeAnswers = {OtherSizeAnswer{{720, 576}, std::nullopt, std::nullopt}, std::nullopt};
  QTest::mouseClick(Control<QPushButton>(*form, "OtherSizesButton"), Qt::LeftButton);
  ASSERT_EQ(Dialogs.SizeTables.size(), 1u);
  const OtherSizesInputs& table = Dialogs.SizeTables[0];
  // The table is built at the bitrate box's 1000.
  EXPECT_EQ(table.BitrateKbps, 1000);
  // Heights 144 to 576 in steps of 16; the recommended row is what the window recommends.
  ASSERT_EQ(table.Rows.size(), 28u);
  // Widths follow the 4:3 shown shape: 144 × 4 / 3 = 192, and 576 × 4 / 3 = 768.
  EXPECT_EQ(table.Rows.front().Size, (FrameSize{192, 144}));
  EXPECT_EQ(table.Rows.back().Size, (FrameSize{768, 576}));
  // Exactly one row may be flagged recommended, and it must carry the same numbers as the window's
  // recommendation.
  int recommended = 0;
  for (const SizeCandidate& row : table.Rows) {
    if (!row.Recommended) continue;
    ++recommended;
    EXPECT_EQ(row.Size, (FrameSize{464, 352}));
    EXPECT_EQ(row.Bitrates, (BitrateRange{816, 2041}));
    // The factor is compared within half a thousandth, since the label shows three decimals.
    EXPECT_NEAR(row.QualityFactor, 0.245, 0.0005);
    EXPECT_TRUE(row.Good);
  }
  EXPECT_EQ(recommended, 1);

  // As New size judges 720:576 (NewSizeJudgesTheTypedSize); the recommendation's bitrates stay.
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "720:576");
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.096");
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is bad. change the size or the bitrate");
  // Judging a chosen size keeps the recommendation's bitrate range, as NewSize does.
  EXPECT_EQ(form->ReadText(TextName::MinBitrateLabel), "Min Bitrate: 816");

  // A cancel changes nothing.
  const auto before = AllTexts(*form);
  QTest::mouseClick(Control<QPushButton>(*form, "OtherSizesButton"), Qt::LeftButton);
  EXPECT_EQ(Dialogs.SizeTables.size(), 2u);
  EXPECT_EQ(AllTexts(*form), before);
  EXPECT_TRUE(Dialogs.Messages.empty());
}

// "Make file…" only while a file is analysed to the end and the bitrate box holds a bitrate; it
// makes at the box's bit/s and size, with the crop and measured best "Other sizes" answered with.
TEST_F(MainFormTest, MakeFileIsOfferedForAnAnalysedFileWithABitrateAndCarriesTheChosenCrop) {
  const auto form = Start();
  auto* make_file = Control<QPushButton>(*form, "MakeFileButton");
  // Disabled until an analysis completes.
  EXPECT_FALSE(make_file->isEnabled());  // no file yet
  // A file the library cannot use, then the AVI, for the two clicks below.
  Dialogs.Answers = {Fixtures + "/not_media.txt", XvidFile};
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_FALSE(make_file->isEnabled());  // nothing to make it from
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_TRUE(make_file->isEnabled());
  // The enabled state follows the bitrate box's text: an empty box or "0" disables the button, and
  // a bitrate enables it again.
  form->WriteText(TextName::BitrateEdit, "");
  EXPECT_FALSE(make_file->isEnabled());
  form->WriteText(TextName::BitrateEdit, "0");
  EXPECT_FALSE(make_file->isEnabled());
  form->WriteText(TextName::BitrateEdit, "1000");
  ASSERT_TRUE(make_file->isEnabled());

  QTest::mouseClick(make_file, Qt::LeftButton);
  ASSERT_EQ(Dialogs.Makings.size(), 1u);
  const MakeDialogInputs& plain = Dialogs.Makings[0];
  EXPECT_EQ(plain.Path, XvidFile);
  EXPECT_EQ(plain.Recommended, (FrameSize{464, 352}));
  EXPECT_EQ(plain.MeasuredBest, std::nullopt);
  EXPECT_EQ(plain.Crop, std::nullopt);
  // The box's 1000 kbit/s reaches the dialog as 1,000,000 bit/s.
  EXPECT_EQ(plain.BitsPerSecond, 1'000'000);
  // No file size was asked for through the plan dialog, so the target stays 0.
  EXPECT_EQ(plain.TargetBytes, 0);
  EXPECT_EQ(plain.FileContainer, Container::Avi);

  // A crop as an "Other sizes" answer carries it; the dialog must receive the same value back.
  const ChosenCrop crop{{720, 544, 0, 16}, {720, 576}};
  const std::vector<MeasuredSize> rows = {{{480, 352}, 0.97, 38.0, 1020.0, true, 950'000}};
  // The answer carries a size, the crop, a measured best, a codec, the measured rows and the
  // bitrate they were measured at.
  Dialogs.SizeAnswers = {OtherSizeAnswer{{448, 336}, crop, FrameSize{480, 352}, MeasureCodec::X265, rows, 1'000'000}};
  QTest::mouseClick(Control<QPushButton>(*form, "OtherSizesButton"), Qt::LeftButton);
  QTest::mouseClick(make_file, Qt::LeftButton);
  ASSERT_EQ(Dialogs.Makings.size(), 2u);
  const MakeDialogInputs& cropped = Dialogs.Makings[1];
  EXPECT_EQ(cropped.Recommended, (FrameSize{448, 336}));
  EXPECT_EQ(cropped.Crop, crop);
  EXPECT_EQ(cropped.MeasuredBest, (FrameSize{480, 352}));
  EXPECT_EQ(cropped.Codec, MeasureCodec::X265);
  EXPECT_EQ(cropped.MeasuredRows, rows);
  EXPECT_EQ(cropped.MeasuredBitsPerSecond, 1'000'000);

  // ReCalc recommends for the whole frame again: the crop goes with the size it was chosen for.
  QTest::mouseClick(Control<QPushButton>(*form, "ReCalcButton"), Qt::LeftButton);
  QTest::mouseClick(make_file, Qt::LeftButton);
  ASSERT_EQ(Dialogs.Makings.size(), 3u);
  EXPECT_EQ(Dialogs.Makings[2].Crop, std::nullopt);
  EXPECT_EQ(Dialogs.Makings[2].Recommended, (FrameSize{464, 352}));

  // Rows of a measurement that found no best stay behind: the dialog does not start from their
  // codec, and another codec's making must not begin at their asks.
  Dialogs.SizeAnswers = {OtherSizeAnswer{{448, 336}, std::nullopt, std::nullopt, MeasureCodec::Xvid, rows, 1'000'000}};
  QTest::mouseClick(Control<QPushButton>(*form, "OtherSizesButton"), Qt::LeftButton);
  QTest::mouseClick(make_file, Qt::LeftButton);
  ASSERT_EQ(Dialogs.Makings.size(), 4u);
  EXPECT_TRUE(Dialogs.Makings[3].MeasuredRows.empty());
}

TEST_F(MainFormTest, OtherSizesWithoutAFrameOrWithAnArithmeticErrorWarnsInstead) {
  const auto form = Start();
  // No frame has been analysed, so a warning takes the place of the table.
  QTest::mouseClick(Control<QPushButton>(*form, "OtherSizesButton"), Qt::LeftButton);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "There are no sizes to compare yet: open a video file first.");
  EXPECT_EQ(Dialogs.Messages[0].Caption, WindowCaption);
  EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);

  // Under one second of play time the quality factor divides by zero, as in the window.
  Dialogs.Answers = {Fixtures + "/short_clip.avi"};
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  // Opening the short clip already warns about the zero play time.
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  const auto before = AllTexts(*form);
  QTest::mouseClick(Control<QPushButton>(*form, "OtherSizesButton"), Qt::LeftButton);
  ASSERT_EQ(Dialogs.Messages.size(), 3u);
  EXPECT_EQ(Dialogs.Messages[2].Text, "The play time is 0 seconds: enter the play time.");
  EXPECT_EQ(Dialogs.Messages[2].Icon, MessageIcon::Warning);
  // The failed command leaves every text as it was and never shows the table.
  EXPECT_EQ(AllTexts(*form), before);
  EXPECT_TRUE(Dialogs.SizeTables.empty());
}

TEST_F(MainFormTest, TheSmallButtonsSayWhatTheyOpenAndTheKeyboardReachesThem) {
  const auto form = Start(XvidFile);
  auto* bitrate_button = Control<QPushButton>(*form, "BitrateForSizeButton");
  auto* sizes_button = Control<QPushButton>(*form, "OtherSizesButton");
  // Each tooltip names the shortcut, and the accessible name is the title without it.
  EXPECT_EQ(bitrate_button->toolTip().toStdString(), "Bitrate for a file size (Ctrl+B)");
  EXPECT_EQ(sizes_button->toolTip().toStdString(), "Other sizes (Ctrl+S)");
  EXPECT_EQ(bitrate_button->accessibleName().toStdString(), "Bitrate for a file size");
  EXPECT_EQ(sizes_button->accessibleName().toStdString(), "Other sizes");

  QWidget* window = form->Window();
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  Dialogs.PlanAnswers = {std::nullopt};
  Dialogs.SizeAnswers = {std::nullopt, std::nullopt};
  auto* bitrate_edit = Control<QLineEdit>(*form, "BitrateEdit");
  bitrate_edit->setFocus();
  // Ctrl+B is sent to the focused bitrate box. The window's shortcut must take it before the edit
  // does.
  QTest::keyClick(bitrate_edit, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(Dialogs.PlanInputs.size(), 1u);
  // The box still reads 1000, so the key press did not reach the edit.
  EXPECT_EQ(bitrate_edit->text(), QStringLiteral("1000"));  // the B did not reach the edit
  QTest::keyClick(bitrate_edit, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Dialogs.SizeTables.size(), 1u);

  // Tab goes from each box to its button, and Space presses it.
  QTest::keyClick(bitrate_edit, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), bitrate_button);
  auto* recommend_edit = Control<QLineEdit>(*form, "RecommendEdit");
  recommend_edit->setFocus();
  QTest::keyClick(recommend_edit, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), sizes_button);
  // Space on the focused button presses it, which shows the size table a second time.
  QTest::keyClick(sizes_button, Qt::Key_Space);
  EXPECT_EQ(Dialogs.SizeTables.size(), 2u);
  EXPECT_TRUE(Dialogs.Messages.empty());
}

// --- desktop: dropped files, keys, icon ----------------------------------------------------------

constexpr Qt::DropActions FileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// A file manager's drag: the addresses percent-encoded in text/uri-list, one a line.
std::unique_ptr<QMimeData> UriList(const std::vector<std::string>& paths) {
  QByteArray list;
  for (const std::string& path : paths) {
    list += "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n";
  }
  auto mime_data = std::make_unique<QMimeData>();
  mime_data->setData(QStringLiteral("text/uri-list"), list);
  return mime_data;
}

std::unique_ptr<QMimeData> PlainText(const QString& text) {
  auto mime_data = std::make_unique<QMimeData>();
  mime_data->setText(text);
  return mime_data;
}

// What the drag's events reported after they were sent.
struct DragOutcome {
  bool Accepted;  // on entering, and again on moving
  Qt::DropAction Action;
  bool Dropped;   // the toolkit delivers a drop only to the control that accepted the drag
};

// Drags mime_data into target's middle, moves it there and lets go, as the window system
// delivers a drag; then runs what the drop left for the loop.
DragOutcome DragAndDrop(QWidget* target, const QMimeData& mime_data, Qt::DropActions actions = FileManagerActions) {
  // The drag enters at the target's middle and moves one pixel on, as a real pointer would.
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, actions, &mime_data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at + QPoint(1, 1), actions, &mime_data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at + QPoint(1, 1)), actions, &mime_data, Qt::LeftButton, Qt::NoModifier);
  // An event starts out accepted, so it is ignored first. Dropped is then true only if a handler
  // accepted the drop.
  drop.ignore();
  QApplication::sendEvent(target, &drop);
  // One pass of the loop runs whatever the drop posted, such as a queued warning.
  QCoreApplication::processEvents();
  return {enter.isAccepted() && move.isAccepted(), move.dropAction(), drop.isAccepted()};
}

TEST_F(MainFormTest, AFileDroppedAnywhereIsOpenedAsIfChosenWithOpen) {
  std::map<TextName, std::string> after_open;
  {
    const auto form = Start();
    Dialogs.Answers = {XvidFile};
    QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
    after_open = AllTexts(*form);
  }
  ASSERT_EQ(after_open[TextName::VideoFileEdit], XvidFile);
  // Cleared so the check at the end shows that no drop opened the dialog.
  Dialogs.StartNames.clear();

  const std::unique_ptr<QMimeData> file = UriList({XvidFile});
  struct Target {
    const char* Name;
    QWidget* (*Find)(const MainForm&);
  };
  // Drops land on the window and on several kinds of control. A scroll area gets drag events on
  // its viewport, which is why the memo's viewport is used.
  const Target targets[] = {
      {"the window", [](const MainForm& f) { return f.Window(); }},
      // An edit box would otherwise take the address as text: "file:///...".
      {"VideoFileEdit", [](const MainForm& f) -> QWidget* { return Control<QLineEdit>(f, "VideoFileEdit"); }},
      {"BitrateEdit", [](const MainForm& f) -> QWidget* { return Control<QLineEdit>(f, "BitrateEdit"); }},
      {"InfoMemo", [](const MainForm& f) { return Control<QPlainTextEdit>(f, "InfoMemo")->viewport(); }},
      {"OpenButton", [](const MainForm& f) -> QWidget* { return Control<QPushButton>(f, "OpenButton"); }},
      {"PlayTimeEdit", [](const MainForm& f) -> QWidget* { return Control<QLineEdit>(f, "PlayTimeEdit"); }},
      {"TimingPanel", [](const MainForm& f) -> QWidget* { return Control<QFrame>(f, "TimingPanel"); }},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.Name);
    // A fresh form for each target, so each drop starts from an empty window and must reach the
    // same snapshot.
    const auto form = Start();
    QWidget* widget = target.Find(*form);
    ASSERT_NE(widget, nullptr);
    const DragOutcome drag = DragAndDrop(widget, *file);
    EXPECT_TRUE(drag.Accepted);
    EXPECT_EQ(drag.Action, Qt::CopyAction);  // never a move: the file manager would delete the file
    EXPECT_TRUE(drag.Dropped);
    EXPECT_EQ(AllTexts(*form), after_open);
    // A drop sets the remembered name as a dialog choice would.
    EXPECT_EQ(form->OpenDialog.FileName, XvidFile);
  }
  EXPECT_TRUE(Dialogs.StartNames.empty());  // no dialog was shown
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTest, ADroppedFileReplacesTheOpenOneAndTheDialogStartsThere) {
  const std::string mkv = Fixtures + "/h264_aac.mkv";
  const auto form = Start(XvidFile);
  // Several files: the first is taken.
  EXPECT_TRUE(DragAndDrop(form->Window(), *UriList({mkv, XvidFile})).Dropped);
  EXPECT_EQ(form->ReadText(TextName::VideoFileEdit), mkv);
  EXPECT_NE(form->ReadText(TextName::InfoMemo).find("Width and Height:720x480\r\n"), std::string::npos);
  // This file's play time is under two seconds, and the box shows "1".
  EXPECT_EQ(form->ReadText(TextName::PlayTimeEdit), "1");

  // A name with blanks and letters beyond ASCII comes percent-encoded and is opened as written.
  const std::string umlauts = Fixtures + "/Über größe clip.avi";
  EXPECT_TRUE(DragAndDrop(Control<QLineEdit>(*form, "VideoFileEdit"), *UriList({umlauts})).Dropped);
  EXPECT_EQ(form->ReadText(TextName::VideoFileEdit), umlauts);
  EXPECT_NE(form->ReadText(TextName::InfoMemo).find("Width and Height:320x240\r\n"), std::string::npos);

  // A cancel shows where the next dialog starts: at the dropped name.
  Dialogs.Answers = {std::nullopt};
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_EQ(Dialogs.StartNames, std::vector<std::string>{umlauts});
}

TEST_F(MainFormTest, ADroppedFileWithAnArithmeticErrorShowsTheWarning) {
  const auto form = Start();
  // The warning comes from the processEvents pass inside DragAndDrop, so it is already recorded
  // here.
  EXPECT_TRUE(DragAndDrop(form->Window(), *UriList({Fixtures + "/short_clip.avi"})).Dropped);
  EXPECT_EQ(form->ReadText(TextName::PlayTimeEdit), "0");
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Caption, WindowCaption);
  EXPECT_EQ(Dialogs.Messages[0].Icon, MessageIcon::Warning);
  EXPECT_EQ(Dialogs.Messages[0].Text, "The play time is 0 seconds: enter the play time.");
}

TEST_F(MainFormTest, ADragWithoutALocalFileIsRefusedAndChangesNothing) {
  // The AVI's address in its encoded form, used for the plain-text and other-host cases below.
  const QByteArray xvid_url = QUrl::fromLocalFile(QString::fromStdString(XvidFile)).toEncoded();
  struct Case {
    const char* What;
    std::unique_ptr<QMimeData> MimeData;
    Qt::DropActions Actions;
  };
  std::vector<Case> cases;
  cases.push_back({"the file's path as plain text", PlainText(QString::fromStdString(XvidFile)), FileManagerActions});
  cases.push_back({"a file URL as plain text", PlainText(QString::fromLatin1(xvid_url)), FileManagerActions});
  auto web = std::make_unique<QMimeData>();
  web->setUrls({QUrl(QStringLiteral("https://framefit.invalid/clip.avi"))});
  cases.push_back({"a web address", std::move(web), FileManagerActions});
  auto web_first = std::make_unique<QMimeData>();
  web_first->setUrls({QUrl(QStringLiteral("https://framefit.invalid/clip.avi")), QUrl::fromEncoded(xvid_url)});
  cases.push_back({"a web address before a file", std::move(web_first), FileManagerActions});
  auto other_host = std::make_unique<QMimeData>();
  // The same path under host "server", so the address names a file on another machine.
  other_host->setUrls({QUrl::fromEncoded("file://server" + QUrl::fromEncoded(xvid_url).path(QUrl::FullyEncoded).toLatin1())});
  cases.push_back({"another machine's file", std::move(other_host), FileManagerActions});
  cases.push_back({"a folder", UriList({Fixtures}), FileManagerActions});
  cases.push_back({"an address list without an address", UriList({}), FileManagerActions});
  cases.push_back({"a file that is not there", UriList({Fixtures + "/no such file.avi"}), FileManagerActions});
  // The right file, but the source allows only a move, which the window must not accept.
  cases.push_back({"a file the source only lets move", UriList({XvidFile}), Qt::MoveAction});

  // Started with a file, so the check that nothing changes compares texts that are not empty.
  const auto form = Start(Fixtures + "/video_only.mp4");
  // Set by hand, so any refused drop that touched the remembered name would show.
  form->OpenDialog.FileName = "/earlier/choice.avi";
  const auto before = AllTexts(*form);
  for (const Case& c : cases) {
    // Each case is tried on the window, an edit box and the memo's viewport.
    for (QWidget* target : {form->Window(), static_cast<QWidget*>(Control<QLineEdit>(*form, "VideoFileEdit")),
                            Control<QPlainTextEdit>(*form, "InfoMemo")->viewport()}) {
      SCOPED_TRACE(std::string(c.What) + " on " + target->metaObject()->className());
      // Each case passes its own allowed actions, so the move-only case is refused for its actions
      // and not for its address.
      const DragOutcome drag = DragAndDrop(target, *c.MimeData, c.Actions);
      EXPECT_FALSE(drag.Accepted);
      EXPECT_FALSE(drag.Dropped);
      EXPECT_EQ(AllTexts(*form), before);
      EXPECT_EQ(form->OpenDialog.FileName, "/earlier/choice.avi");
    }
  }
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTest, ADroppedNameThatIsNotUtf8KeepsItsBytes) {
  // The toolkit cannot name such a file, so the folder is made and removed by its bytes.
  char folder_template[] = "/tmp/framefit-drop-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  // The deleter removes the folder when the scope ends, including after a fatal assertion returns
  // early.
  const std::unique_ptr<char, void (*)(char*)> remove_folder(
      folder_template, [](char* folder) { std::filesystem::remove_all(folder); });
  const std::string latin1 = std::string(folder_template) + "/caf\xe9.avi";  // "café" in Latin-1
  std::filesystem::copy_file(XvidFile, latin1);
  const std::unique_ptr<QMimeData> file = UriList({latin1});
  // The raw byte is encoded as %E9 in the address list, so the drop carries the bytes and not a
  // decoded name.
  ASSERT_NE(file->data(QStringLiteral("text/uri-list")).indexOf("/caf%E9.avi"), -1);

  const auto form = Start();
  EXPECT_TRUE(DragAndDrop(form->Window(), *file).Dropped);  // the file is found by its bytes
  // The remembered name keeps the file's bytes, and the next dialog starts there.
  EXPECT_EQ(form->OpenDialog.FileName, latin1);
  Dialogs.Answers = {std::nullopt};
  QTest::mouseClick(Control<QPushButton>(*form, "OpenButton"), Qt::LeftButton);
  EXPECT_EQ(Dialogs.StartNames, std::vector<std::string>{latin1});
}

TEST_F(MainFormTest, CtrlOOpensAndCtrlQCloses) {
  const auto form = Start();
  QWidget* window = form->Window();
  window->show();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  Dialogs.Answers = {XvidFile};
  // Sent to whatever has focus, which is VideoFileEdit at start.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Dialogs.StartNames, std::vector<std::string>{""});
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "464:352");
  EXPECT_EQ(form->ReadText(TextName::VideoFileEdit), XvidFile);  // the O did not reach the edit
  // The caption stays "Open", so the key is a window shortcut and not a mnemonic in the caption.
  EXPECT_EQ(Control<QPushButton>(*form, "OpenButton")->text(), QStringLiteral("Open"));

  // From any control, the read-only memo too.
  Control<QPlainTextEdit>(*form, "InfoMemo")->setFocus();
  // The memo is read-only but must not swallow the shortcut.
  QTest::keyClick(Control<QPlainTextEdit>(*form, "InfoMemo"), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(window->isVisible());  // like Close, the request is posted
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(10000);
  // Left running with a watchdog, as the Close test does: exec() returns 0 once the posted close
  // has run.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTest, EnterInTheBitrateRecalculatesAndInTheSizeJudgesIt) {
  const auto form = Start(XvidFile);
  Control<QLineEdit>(*form, "BitrateEdit")->setText("2000");
  // Return in BitrateEdit gives what ReCalc at 2000 gives.
  QTest::keyClick(Control<QLineEdit>(*form, "BitrateEdit"), Qt::Key_Return);
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "656:496");
  EXPECT_EQ(form->ReadText(TextName::MinBitrateLabel), "Min Bitrate: 1626");
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is good");

  Control<QLineEdit>(*form, "RecommendEdit")->setText("720:576");
  // Enter on the keypad in RecommendEdit judges the typed size, as NewSize does.
  QTest::keyClick(Control<QLineEdit>(*form, "RecommendEdit"), Qt::Key_Enter, Qt::KeypadModifier);
  // The same 720:576 judged at the new 2000 bitrate, where it was "bad" at 1000.
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.193");
  EXPECT_EQ(form->ReadText(TextName::QualityVerdictLabel), "Quality is good");
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "720:576");
  EXPECT_EQ(form->ReadText(TextName::MinBitrateLabel), "Min Bitrate: 1626");  // judging does not resize

  // Return in the other edits does neither.
  Control<QLineEdit>(*form, "RecommendEdit")->setText("320:240");
  Control<QLineEdit>(*form, "BitrateEdit")->setText("500");
  const auto before = AllTexts(*form);
  QTest::keyClick(Control<QLineEdit>(*form, "VideoFileEdit"), Qt::Key_Return);
  // Return in these two edits is bound to nothing.
  QTest::keyClick(Control<QLineEdit>(*form, "PlayTimeEdit"), Qt::Key_Return);
  EXPECT_EQ(AllTexts(*form), before);
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(MainFormTest, TheWindowHasTheProgramIconInEverySize) {
  // Each built-in resource exists and has the size its path names.
  for (int size : ProgramIconSizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(QImage(QStringLiteral(":/icons/%1x%1/framefit.png").arg(size)).size(), QSize(size, size));
  }

  // The theme settings are global to the application, so they are saved and restored for the tests
  // that follow.
  const QStringList saved_paths = QIcon::themeSearchPaths();
  const QString saved_theme = QIcon::themeName();
  QTemporaryDir themes;
  ASSERT_TRUE(themes.isValid());
  // An empty theme folder, so no installed theme can supply the icon.
  QIcon::setThemeSearchPaths({themes.path()});
  QIcon::setThemeName(QStringLiteral("hicolor"));
  {
    // No theme has it: the built-in icon, every size.
    const auto form = Start();
    const QIcon icon = form->Window()->windowIcon();
    QList<QSize> expected;
    for (int size : ProgramIconSizes) expected.push_back(QSize(size, size));
    // The window icon lists every built-in size in ProgramIconSizes order.
    EXPECT_EQ(icon.availableSizes(), expected);
    // Both images are converted to one format so that pixels are compared regardless of how each
    // was loaded.
    EXPECT_EQ(icon.pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              QImage(QStringLiteral(":/icons/48x48/framefit.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  {
    // An installed theme icon wins.
    ASSERT_TRUE(QDir(themes.path()).mkpath(QStringLiteral("hicolor/48x48/apps")));
    QFile index(themes.path() + QStringLiteral("/hicolor/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // A minimal theme index declaring one fixed 48-pixel folder, enough for the toolkit to find
    // the red icon.
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    index.close();
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(themes.path() + QStringLiteral("/hicolor/48x48/apps/framefit.png")));
    QIcon::setThemeSearchPaths({themes.path()});  // looked at again
    const auto form = Start();
    // The centre pixel is red, so the theme's icon was taken over the built-in one.
    EXPECT_EQ(form->Window()->windowIcon().pixmap(QSize(48, 48)).toImage().pixelColor(24, 24), QColor(Qt::red));
  }
  // Restores the paths and theme saved at the start.
  QIcon::setThemeSearchPaths(saved_paths);
  QIcon::setThemeName(saved_theme);
}

}  // namespace
}  // namespace framefit
