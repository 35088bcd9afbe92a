// The two dialogs of the plan for a file size as Qt's real widgets on the offscreen platform:
// typed into, stepped through with the keys, clicked, and read back.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "core/size_plan.h"
#include "core/size_table.h"
#include "core/source_notes.h"
#include "tests/ui/child_widget.h"
#include "ui/bitrate_for_size_dialog.h"
#include "ui/other_sizes_dialog.h"
#include "ui/quality_plot.h"

namespace framefit {
namespace {

using test::Child;

QPushButton* OkButton(const QDialog& dialog) {
  return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

void ShowActive(QWidget& widget) {
  widget.show();
  QApplication::setActiveWindow(&widget);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
}

// --- Bitrate for a file size ---------------------------------------------------------------------

FilePlanFacts::Track KnownTrack(double kbps, AudioCodec codec, std::int32_t sample_rate) {
  FilePlanFacts::Track track;
  track.Audio = {kbps, codec, sample_rate};
  track.KnownBitrate = true;
  return track;
}

// A 90-minute film at 25 fps with one 192 kbit/s AC-3 track, for a single-layer DVD in AVI.
PlanDialogInputs Film() {
  PlanDialogInputs inputs;
  inputs.TargetText = "dvd5";
  inputs.FileContainer = Container::Avi;
  inputs.ContainerText = "AVI";
  inputs.PlayTimeText = "5400";
  inputs.FrameRateText = "25";
  inputs.AudioTracks = {KnownTrack(192, AudioCodec::Ac3, 48000)};
  return inputs;
}

std::string AnswerText(const BitrateForSizeDialog& dialog) {
  return Child<QLabel>(dialog, "Answer")->text().toStdString();
}

// An editable combo box's text is its line edit's.
QWidget* Typable(QWidget* field) {
  auto* combo = qobject_cast<QComboBox*>(field);
  return combo != nullptr ? combo->lineEdit() : field;
}

QString FieldText(QWidget* field) { return qobject_cast<QLineEdit*>(Typable(field))->text(); }

// Replaces a field's text the way a person does: select all, type.
void Retype(QWidget* field, const QString& text) {
  field = Typable(field);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) {
    QTest::keyClick(field, Qt::Key_Delete);
  } else {
    QTest::keyClicks(field, text);
  }
}

TEST(PlanDialogs, BitrateForSizeStartsFromItsInputsAndAnswersAtOnce) {
  const BitrateForSizeDialog dialog(Film(), nullptr, nullptr);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Bitrate for a file size");
  // The default margin comes off the target first.
  EXPECT_EQ(AnswerText(dialog),
            "Video bitrate: 6623 kbit/s\n"
            "Video bitrate in bit/s: 6623248\n"
            "Target size: 4,700,372,992 bytes (4,700.4 MB, 4,482.6 MiB)\n"
            "Margin: 2 % (94,007,460 bytes)\n"
            "Audio: 129,600,000 bytes (129.6 MB, 123.6 MiB)\n"
            "AVI overhead: 6,073,139 bytes (6.1 MB, 5.8 MiB)\n"
            "Predicted file: 4,606,198,139 bytes (4,606.2 MB, 4,392.8 MiB)");
  EXPECT_EQ(dialog.Answer(), (PlanDialogAnswer{6623, "dvd5"}));
  EXPECT_TRUE(OkButton(dialog)->isEnabled());

  auto* target = Child<QComboBox>(dialog, "TargetSize");
  EXPECT_EQ(target->currentText().toStdString(), "dvd5");  // the disc's name, not its line in the list
  EXPECT_EQ(target->currentIndex(), 3);
  ASSERT_EQ(target->count(), 13);  // seven discs, a separator, five upload limits
  EXPECT_EQ(target->itemText(3).toStdString(), "dvd5 \u2014 single-layer DVD (DVD+R), 4,700.4 MB");
  EXPECT_EQ(target->itemText(1).toStdString(), "cd80 \u2014 80-minute CD, 737.3 MB");
  EXPECT_EQ(target->itemText(9).toStdString(), "25MB \u2014 upload limit, 25,000,000 bytes");
  target->setCurrentIndex(9);  // chosen from the list, the limit plans as its bytes
  EXPECT_EQ(target->currentText().toStdString(), "25MB");
  // 25,000,000 bytes less the 2 % margin: too small for this film's 90 minutes of audio, as it should be.
  EXPECT_NE(AnswerText(dialog).find("of 24,500,000 bytes"), std::string::npos) << AnswerText(dialog);
  target->setCurrentIndex(3);
  EXPECT_EQ(Child<QComboBox>(dialog, "Container")->currentText().toStdString(), "AVI");
  EXPECT_EQ(Child<QLineEdit>(dialog, "PlayTime")->text().toStdString(), "5400");
  EXPECT_EQ(Child<QLineEdit>(dialog, "FrameRate")->text().toStdString(), "25");
  const auto tracks = dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate"));
  ASSERT_EQ(tracks.size(), 1);
  EXPECT_EQ(tracks[0]->text().toStdString(), "192");

  // A typed size and the file's container when it is none of the three.
  PlanDialogInputs inputs = Film();
  inputs.TargetText = "4.37 GiB";
  inputs.FileContainer = std::nullopt;
  inputs.ContainerText = "MPEG-TS";
  const BitrateForSizeDialog typed(inputs, nullptr, nullptr);
  EXPECT_EQ(Child<QComboBox>(typed, "TargetSize")->currentText().toStdString(), "4.37 GiB");
  EXPECT_EQ(Child<QComboBox>(typed, "TargetSize")->currentIndex(), -1);
  EXPECT_EQ(Child<QComboBox>(typed, "Container")->currentText().toStdString(), "AVI");
  bool noted = false;
  for (const QLabel* label : typed.findChildren<QLabel*>())
    noted = noted || label->text() == QStringLiteral("the file is MPEG-TS: choose the container to write");
  EXPECT_TRUE(noted);
  EXPECT_TRUE(AnswerText(typed).starts_with("Video bitrate: "));
}

TEST(PlanDialogs, BitrateForSizeAnswersAgainAsOneTypes) {
  BitrateForSizeDialog dialog(Film(), nullptr, nullptr);
  auto* target = Child<QComboBox>(dialog, "TargetSize");
  Retype(target, QStringLiteral("700 MB"));
  SizePlanInputs expected{700'000'000, 5400, 25, {{192, AudioCodec::Ac3, 48000}}, Container::Avi};
  expected.MarginPercent = DefaultMarginPercent;
  EXPECT_EQ(AnswerText(dialog), PlanAnswerText(PlanForTargetSize(expected)));
  EXPECT_EQ(dialog.Answer(), (PlanDialogAnswer{static_cast<std::int32_t>(PlanForTargetSize(expected).VideoBitrate), "700 MB"}));

  // Each field's fault in its own words, and no answer to take meanwhile.
  const struct {
    const char* Field;
    QString Text;
    std::string Answer;
  } faults[] = {
      {"TargetSize", QStringLiteral("700M"), "The unit \"M\" in the target size \"700M\" is ambiguous: write MB for "},
      {"TargetSize", QString(), "There is no target size: "},
      {"TargetSize", QStringLiteral("10 MB"),
       "The target size is too small: the audio alone needs 129.6 MB of the 9.8 MB left after the 2 % margin"},
      {"PlayTime", QStringLiteral("1:30:00"),
       "The play time \"1:30:00\" is not a number: give it in seconds, as 5400 or 5400.5."},
      {"PlayTime", QString(), "There is no play time: give the video's play time in seconds."},
      {"FrameRate", QStringLiteral("25 fps"),
       "The frame rate \"25 fps\" is not a number: give it in frames a second, as 25 or 29.97."},
      {"FrameRate", QString(), "There is no frame rate: give the video's frame rate."},
      {"AudioBitrate", QStringLiteral("-192"),
       "The bitrate of audio track 1, \"-192\", is not a number: give it in kbit/s, as 128 or 192.5."},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.Field + (": " + fault.Text.toStdString()));
    QWidget* field = Child<QWidget>(dialog, fault.Field);
    const QString kept = FieldText(field);
    Retype(field, fault.Text);
    EXPECT_TRUE(AnswerText(dialog).starts_with(fault.Answer)) << AnswerText(dialog);
    EXPECT_EQ(dialog.Answer(), std::nullopt);
    EXPECT_FALSE(OkButton(dialog)->isEnabled());
    Retype(field, kept);
    EXPECT_EQ(AnswerText(dialog), PlanAnswerText(PlanForTargetSize(expected)));
  }

  // The container changes the overhead.
  auto* container = Child<QComboBox>(dialog, "Container");
  QTest::keyClick(container, Qt::Key_Down);
  EXPECT_EQ(container->currentText().toStdString(), "Matroska");
  expected.FileContainer = Container::Matroska;
  EXPECT_EQ(AnswerText(dialog), PlanAnswerText(PlanForTargetSize(expected)));
  EXPECT_NE(AnswerText(dialog).find("\nMatroska overhead: "), std::string::npos);

  // A bitrate the window's box cannot take is refused with the reason.
  Retype(Child<QLineEdit>(dialog, "PlayTime"), QStringLiteral("0.01"));
  EXPECT_TRUE(AnswerText(dialog).starts_with("The video bitrate of ")) << AnswerText(dialog);
  EXPECT_TRUE(AnswerText(dialog).ends_with(
      " kbit/s is more than the target bitrate box takes (2,147,483 kbit/s): give a smaller size or a longer play time."))
      << AnswerText(dialog);
  EXPECT_FALSE(OkButton(dialog)->isEnabled());
}

// The note under the answer says when the planned bitrate is above the source's own, and only then.
TEST(PlanDialogs, BitrateForSizeNotesABitrateAboveTheSources) {
  PlanDialogInputs inputs = Film();
  inputs.Source = {{720, 576}, 6'000'000};  // the film's own video: 6,000 kbit/s
  BitrateForSizeDialog dialog(inputs, nullptr, nullptr);
  dialog.show();
  auto* note = Child<QLabel>(dialog, "SourceNote");
  const auto kbps = [&dialog] { return dialog.Answer() ? dialog.Answer()->BitrateKbps : 0; };
  ASSERT_GT(kbps(), 6000);  // a DVD for 90 minutes gives about 6,760 kbit/s
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text().toStdString(),
            NotesBeyondSource(inputs.Source, {std::nullopt, SizeChoice::Recommended, kbps() * 1000})[0]);
  EXPECT_TRUE(note->text().startsWith(QStringLiteral("The planned video bitrate, ")));

  Retype(Child<QComboBox>(dialog, "TargetSize"), QStringLiteral("cd80"));
  ASSERT_LT(kbps(), 6000);
  EXPECT_FALSE(note->isVisible());
  Retype(Child<QLineEdit>(dialog, "PlayTime"), QString());  // no answer, no note
  EXPECT_FALSE(note->isVisible());

  // Without a bitrate of the source there is nothing to compare with.
  BitrateForSizeDialog unknown(Film(), nullptr, nullptr);
  unknown.show();
  EXPECT_FALSE(Child<QLabel>(unknown, "SourceNote")->isVisible());
}

TEST(PlanDialogs, PartsMarginReserveAndAnAudioFile) {
  PlanDialogInputs inputs = Film();
  inputs.SubtitleBytes = 61'234;  // offered as the reserve
  AnalysisResult audio_file;
  audio_file.Stop = AnalysisStop::NoVideo;
  audio_file.AudioStreams = {{"128000", "MPEG Audio", "44100", "86400000", "2", ""}};
  std::vector<std::string> read;
  inputs.ChooseAudioFile = [](QWidget*) { return std::optional<std::string>("/music/film.mp3"); };
  inputs.ReadAudioFile = [&](const std::string& path) {
    read.push_back(path);
    return audio_file;
  };
  BitrateForSizeDialog dialog(inputs, nullptr, nullptr);
  EXPECT_EQ(Child<QLineEdit>(dialog, "Reserve")->text().toStdString(), "61,234 B");
  EXPECT_EQ(Child<QLineEdit>(dialog, "Margin")->text().toStdString(), "2");

  Child<QSpinBox>(dialog, "Parts")->setValue(2);
  Retype(Child<QLineEdit>(dialog, "Margin"), QStringLiteral("1"));
  QTest::mouseClick(Child<QPushButton>(dialog, "AddAudioFile"), Qt::LeftButton);
  EXPECT_EQ(read, std::vector<std::string>{"/music/film.mp3"});
  const auto tracks = dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate"));
  ASSERT_EQ(tracks.size(), 2);
  EXPECT_EQ(tracks[1]->text().toStdString(), "86,400,000");
  EXPECT_TRUE(tracks[1]->isReadOnly());

  SizePlanInputs expected{4'700'372'992, 5400, 25, {{192, AudioCodec::Ac3, 48000}}, Container::Avi};
  AudioTrack from_file{128, AudioCodec::Mp3, 44100};
  from_file.StreamBytes = 86'400'000;
  expected.Audio.push_back(from_file);
  expected.Parts = 2;
  expected.MarginPercent = 1;
  expected.ReserveBytes = 61'234;
  EXPECT_EQ(AnswerText(dialog), PlanAnswerText(PlanForTargetSize(expected)));
  EXPECT_NE(AnswerText(dialog).find("\nParts: 2 of 4,700,372,992 bytes"), std::string::npos) << AnswerText(dialog);
  EXPECT_NE(AnswerText(dialog).find("\nReserve: 61,234 bytes"), std::string::npos) << AnswerText(dialog);

  // A count in the target that the parts field contradicts; the same count is fine.
  Retype(Child<QComboBox>(dialog, "TargetSize"), QStringLiteral("3xdvd5"));
  EXPECT_EQ(AnswerText(dialog), "The target size counts 3 parts and the parts field 2: give the count once.");
  Retype(Child<QComboBox>(dialog, "TargetSize"), QStringLiteral("2xdvd5"));
  EXPECT_EQ(AnswerText(dialog), PlanAnswerText(PlanForTargetSize(expected)));

  // A file without audio says so, and adds nothing.
  audio_file.AudioStreams.clear();
  QTest::mouseClick(Child<QPushButton>(dialog, "AddAudioFile"), Qt::LeftButton);
  EXPECT_EQ(AnswerText(dialog), "The audio file \"/music/film.mp3\" has no audio stream.");
  EXPECT_FALSE(OkButton(dialog)->isEnabled());
  EXPECT_EQ(dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate")).size(), 2);

  // Without a way to read files there is no such button.
  const BitrateForSizeDialog plain(Film(), nullptr, nullptr);
  EXPECT_EQ(plain.findChild<QPushButton*>(QStringLiteral("AddAudioFile")), nullptr);
}

TEST(PlanDialogs, AudioTracksAreAddedFilledInAndRemoved) {
  PlanDialogInputs inputs = Film();
  FilePlanFacts::Track unknown;  // as Matroska states no AAC bitrate
  unknown.Audio = {0, AudioCodec::Aac, 48000};
  inputs.AudioTracks = {unknown, KnownTrack(128, AudioCodec::Mp3, 44100)};
  BitrateForSizeDialog dialog(inputs, nullptr, nullptr);
  auto tracks = dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate"));
  ASSERT_EQ(tracks.size(), 2);
  EXPECT_EQ(tracks[0]->text(), QString());  // empty where the file does not say
  EXPECT_EQ(tracks[1]->text().toStdString(), "128");
  EXPECT_EQ(AnswerText(dialog), "The bitrate of audio track 1 is not known: give it in kbit/s, or remove the track.");
  EXPECT_FALSE(OkButton(dialog)->isEnabled());

  QTest::keyClicks(tracks[0], QStringLiteral("96"));
  // 96 + 128 kbit/s for 5400 s: 224 * 125 * 5400 bytes.
  EXPECT_NE(AnswerText(dialog).find("\nAudio: 151,200,000 bytes (151.2 MB, 144.2 MiB)\n"), std::string::npos)
      << AnswerText(dialog);

  // Removing the MP3 track leaves the 96 kbit/s one.
  const auto removes = dialog.findChildren<QPushButton*>(QStringLiteral("RemoveTrack"));
  ASSERT_EQ(removes.size(), 2);
  QTest::mouseClick(removes[1], Qt::LeftButton);
  ASSERT_EQ(dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate")).size(), 1);
  EXPECT_NE(AnswerText(dialog).find("\nAudio: 64,800,000 bytes (64.8 MB, 61.8 MiB)\n"), std::string::npos)
      << AnswerText(dialog);
  SizePlanInputs one_track{4'700'372'992, 5400, 25, {{96, AudioCodec::Aac, 48000}}, Container::Avi};
  one_track.MarginPercent = DefaultMarginPercent;
  EXPECT_EQ(AnswerText(dialog), PlanAnswerText(PlanForTargetSize(one_track)));

  // A new track starts empty and is named by its place.
  QTest::mouseClick(Child<QPushButton>(dialog, "AddTrack"), Qt::LeftButton);
  tracks = dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate"));
  ASSERT_EQ(tracks.size(), 2);
  EXPECT_EQ(AnswerText(dialog), "The bitrate of audio track 2 is not known: give it in kbit/s, or remove the track.");
  QTest::keyClicks(tracks[1], QStringLiteral("abc"));
  EXPECT_EQ(AnswerText(dialog),
            "The bitrate of audio track 2, \"abc\", is not a number: give it in kbit/s, as 128 or 192.5.");
  Retype(tracks[1], QStringLiteral("0"));  // a silent track costs only its packets
  EXPECT_TRUE(AnswerText(dialog).starts_with("Video bitrate: ")) << AnswerText(dialog);

  // All gone: no audio.
  for (QPushButton* remove : dialog.findChildren<QPushButton*>(QStringLiteral("RemoveTrack")))
    QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_TRUE(dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate")).isEmpty());
  EXPECT_NE(AnswerText(dialog).find("\nAudio: 0 bytes (0.0 MB, 0.0 MiB)\n"), std::string::npos);
}

TEST(PlanDialogs, BitrateForSizeIsUsedWithTheKeyboardAlone) {
  BitrateForSizeDialog dialog(Film(), nullptr, nullptr);
  ShowActive(dialog);
  auto* target = Child<QComboBox>(dialog, "TargetSize");
  EXPECT_TRUE(target->hasFocus());
  // The arrows step through the discs, and the box shows the name alone.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  EXPECT_EQ(target->currentText().toStdString(), "dvd9");
  EXPECT_EQ(dialog.Answer()->TargetText, "dvd9");

  // Each caption's mnemonic reaches its field.
  const struct {
    Qt::Key Key;
    const char* Field;
  } mnemonics[] = {{Qt::Key_P, "PlayTime"}, {Qt::Key_F, "FrameRate"}, {Qt::Key_C, "Container"},
                   {Qt::Key_U, "AudioBitrate"}, {Qt::Key_T, "TargetSize"}};
  for (const auto& mnemonic : mnemonics) {
    SCOPED_TRACE(mnemonic.Field);
    QTest::keyClick(QApplication::focusWidget(), mnemonic.Key, Qt::AltModifier);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // The editable combo box hands its focus to its line edit.
    const QWidget* field = qobject_cast<QComboBox*>(focused->parentWidget()) ? focused->parentWidget() : focused;
    EXPECT_EQ(field->objectName().toStdString(), mnemonic.Field);
  }
  // Alt+A adds a track and puts the cursor in it; Tab goes on to its Remove button, Space presses it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
  // A button's mnemonic shows the press for a moment before it clicks.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate")).size() == 2; }));
  ASSERT_EQ(dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate")).size(), 2);
  EXPECT_EQ(QApplication::focusWidget(), dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate"))[1]);
  EXPECT_FALSE(OkButton(dialog)->isEnabled());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // no answer: OK stays unpressed
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "RemoveTrack");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(dialog.findChildren<QLineEdit*>(QStringLiteral("AudioBitrate")).size(), 1);
  EXPECT_TRUE(OkButton(dialog)->isEnabled());

  // Enter in the target box is OK.
  Child<QComboBox>(dialog, "TargetSize")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Answer(), (PlanDialogAnswer{dialog.Answer()->BitrateKbps, "dvd9"}));

  // Escape is Cancel.
  BitrateForSizeDialog again(Film(), nullptr, nullptr);
  ShowActive(again);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(again.result(), QDialog::Rejected);
}

// --- Other sizes ---------------------------------------------------------------------------------

// 720x576 shown at 1.33333, 1000 kbit/s, 25 fps, 5400 s: 28 rows, heights 144 to 576, 464x352 recommended.
std::vector<SizeCandidate> PalRows() { return CandidateSizes({1.33333, 1'000'000, 576, "25.000", 5400}); }

int RecommendedRow(const std::vector<SizeCandidate>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Recommended) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> TableRow(const QTableWidget& table, int row) {
  std::vector<std::string> cells;
  for (int column = 0; column < table.columnCount(); ++column) cells.push_back(table.item(row, column)->text().toStdString());
  return cells;
}

TEST(OtherSizesDialog, TheTableTellsGoodFromBadAndStartsAtTheRecommendedRow) {
  const std::vector<SizeCandidate> rows = PalRows();
  const int recommended = RecommendedRow(rows);
  ASSERT_EQ(rows[static_cast<std::size_t>(recommended)].Size, (FrameSize{464, 352}));
  const OtherSizesDialog dialog({rows, 1000, {}, {}}, nullptr, nullptr);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Other sizes");
  auto* table = Child<QTableWidget>(dialog, "SizeTable");
  ASSERT_EQ(table->rowCount(), 28);
  std::vector<std::string> headers;
  for (int column = 0; column < table->columnCount(); ++column)
    headers.push_back(table->horizontalHeaderItem(column)->text().toStdString());
  EXPECT_EQ(headers, (std::vector<std::string>{"Size", "Aspect error", "Quality", "Min kbit/s", "Max kbit/s", "Verdict"}));

  EXPECT_EQ(table->currentRow(), recommended);
  EXPECT_EQ(dialog.Chosen(), (FrameSize{464, 352}));
  EXPECT_EQ(TableRow(*table, recommended),
            (std::vector<std::string>{"464:352", "-1.14 %", "0.245", "816", "2041", "good, recommended"}));
  EXPECT_TRUE(table->item(recommended, 0)->font().bold());
  EXPECT_EQ(TableRow(*table, 27), (std::vector<std::string>{"768:576", "0.00 %", "0.090", "2211", "5529", "bad"}));
  EXPECT_FALSE(table->item(27, 0)->font().bold());
  // Colour and word agree on every row.
  for (int row = 0; row < table->rowCount(); ++row) {
    SCOPED_TRACE(row);
    const bool good = rows[static_cast<std::size_t>(row)].Good;
    EXPECT_EQ(TableRow(*table, row)[5].starts_with("good"), good);
    EXPECT_EQ(table->item(row, 2)->background().color().rgb(), (good ? GoodColour() : BadColour()).rgb());
  }
  EXPECT_EQ(Child<QualityPlot>(dialog, "QualityPlot")->Selected(), recommended);

  const OtherSizesDialog empty({}, nullptr, nullptr);
  EXPECT_EQ(empty.Chosen(), std::nullopt);
  EXPECT_FALSE(OkButton(empty)->isEnabled());
}

// A 720x576 PAL file shown at 4:3: the widest rows are wider than its stored picture.
TEST(OtherSizesDialog, ANoteSaysWhenTheSelectedSizeIsLargerThanTheSourcePicture) {
  const std::vector<SizeCandidate> rows = PalRows();
  OtherSizesDialog dialog({rows, 1000, {}, SourceLimits{{720, 576}, 0}}, nullptr, nullptr);
  dialog.show();
  auto* table = Child<QTableWidget>(dialog, "SizeTable");
  auto* note = Child<QLabel>(dialog, "SourceNote");
  EXPECT_FALSE(note->isVisible()) << "464:352, the recommended row, lies within 720:576";
  table->selectRow(27);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->text().toStdString(),
            "The size 768:576 is larger than the source picture, 720:576: scaling up adds no detail.");
  table->selectRow(RecommendedRow(rows));
  EXPECT_FALSE(note->isVisible());

  // Without an analysed file there is no picture to compare with.
  OtherSizesDialog unknown({rows, 1000, {}, {}}, nullptr, nullptr);
  unknown.show();
  Child<QTableWidget>(unknown, "SizeTable")->selectRow(27);
  EXPECT_FALSE(Child<QLabel>(unknown, "SourceNote")->isVisible());
}

TEST(OtherSizesDialog, ArrowsMoveThroughTheSizesEnterChoosesAndEscapeCancels) {
  const std::vector<SizeCandidate> rows = PalRows();
  const int recommended = RecommendedRow(rows);
  OtherSizesDialog dialog({rows, 1000, {}, {}}, nullptr, nullptr);
  ShowActive(dialog);
  auto* table = Child<QTableWidget>(dialog, "SizeTable");
  EXPECT_TRUE(table->hasFocus());
  QTest::keyClick(table, Qt::Key_Down);
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(table->currentRow(), recommended + 2);
  EXPECT_EQ(Child<QualityPlot>(dialog, "QualityPlot")->Selected(), recommended + 2);  // the plot follows
  QTest::keyClick(table, Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), rows[static_cast<std::size_t>(recommended + 2)].Size);

  OtherSizesDialog again({rows, 1000, {}, {}}, nullptr, nullptr);
  ShowActive(again);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(again.isVisible());
  EXPECT_EQ(again.result(), QDialog::Rejected);
}

TEST(OtherSizesDialog, ADoubleClickedRowIsChosen) {
  const std::vector<SizeCandidate> rows = PalRows();
  OtherSizesDialog dialog({rows, 1000, {}, {}}, nullptr, nullptr);
  ShowActive(dialog);
  auto* table = Child<QTableWidget>(dialog, "SizeTable");
  table->scrollToTop();
  const QPoint at = table->visualItemRect(table->item(1, 0)).center();
  // The toolkit's own order of events: press and release, then the double click.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(dialog.isVisible());  // one click only selects
  QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), rows[1].Size);
}

TEST(OtherSizesDialog, AClickOnADotOfThePlotChoosesItsSize) {
  const std::vector<SizeCandidate> rows = PalRows();
  OtherSizesDialog dialog({rows, 1000, {}, {}}, nullptr, nullptr);
  ShowActive(dialog);
  auto* plot = Child<QualityPlot>(dialog, "QualityPlot");

  // Beside the dots, nothing is chosen.
  QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(plot->RowAt(plot->PointOf(5) + QPointF(20, -20)), -1);

  QTest::mouseClick(plot, Qt::LeftButton, {}, plot->PointOf(5).toPoint() + QPoint(2, 1));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), rows[5].Size);
}

// The names stay inside the frame where their points lie at its edges: the recommended size at
// the top left (named above its ring, where the title is), the measured best at the bottom right.
TEST(OtherSizesDialog, ThePlotsNamesStayInsideItsFrame) {
  std::vector<SizeCandidate> rows = PalRows();
  for (SizeCandidate& row : rows) row.Recommended = false;
  rows.front().Recommended = true;
  QualityPlot plot(rows);
  plot.SetMeasured({{rows[rows.size() - 2].Size, 0.95, 35.0, 300.0, true}, {rows.back().Size, 0.90, 33.0, 300.0, true}},
                   rows.back().Size);
  plot.resize(300, 200);
  const QRectF frame = plot.PlotArea();
  const std::optional<QRectF> recommended = plot.RecommendedNameBox();
  const std::optional<QRectF> best = plot.MeasuredBestNameBox();
  ASSERT_TRUE(recommended && best);
  EXPECT_TRUE(frame.contains(*recommended)) << recommended->top() << " above " << frame.top();
  EXPECT_TRUE(frame.contains(*best)) << best->bottom() << " below " << frame.bottom() << ", " << best->right()
                                     << " right of " << frame.right();
  EXPECT_FALSE(recommended->intersects(*best));
}

TEST(OtherSizesDialog, ThePlotDrawsEachSizeWhereItsQualityPutsIt) {
  const std::vector<SizeCandidate> rows = PalRows();
  QualityPlot plot(rows);
  plot.resize(380, 280);
  const QImage image = plot.grab().toImage();
  double lowest_good = 1e9, highest_bad = -1e9;  // in pixels from the top
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    SCOPED_TRACE(row);
    const SizeCandidate& candidate = rows[static_cast<std::size_t>(row)];
    const QPointF point = plot.PointOf(row);
    EXPECT_EQ(plot.RowAt(point), row);
    ASSERT_TRUE(QRectF(plot.rect()).contains(point));
    if (row > 0) {
      // Taller to the right, and lower: the same bits over more pixels.
      EXPECT_GT(point.x(), plot.PointOf(row - 1).x());
      EXPECT_GT(point.y(), plot.PointOf(row - 1).y());
    }
    if (candidate.Good) lowest_good = std::min(lowest_good, -point.y());
    if (!candidate.Good) highest_bad = std::max(highest_bad, -point.y());
    // A good size is a filled green dot, a bad one a hollow red ring.
    const QColor centre = image.pixelColor(point.toPoint());
    if (!candidate.Recommended) {
      EXPECT_EQ(centre.rgb(), candidate.Good ? GoodColour().rgb() : plot.palette().color(QPalette::Base).rgb());
    }
  }
  EXPECT_GT(lowest_good, highest_bad);  // every good dot above every bad one
}

}  // namespace
}  // namespace framefit
