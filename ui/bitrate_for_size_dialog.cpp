/*
 * A dialog that works out the video bitrate that fills a target file size, rebuilt from its fields
 * at every change. The constructor builds the fields and only then connects their change signals
 * to UpdateAnswer, so no answer is worked out before the answer label and buttons exist; its last
 * step works out the first one. UpdateAnswer reads the fields through ReadInputs, plans with
 * PlanForTargetSize, and shows either PlanAnswerText or the PlanError sentence. It keeps
 * CurrentAnswer and CurrentPlan, which enable OK and "Make file…". Tracks mirrors the rows in
 * TrackLayout; AddTrack and RemoveTrack change both, then OrderTabs puts the keyboard order right.
 */
#include "ui/bitrate_for_size_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/arithmetic_error.h"
#include "core/crop.h"
#include "core/number_text.h"
#include "core/plan_error.h"
#include "core/size_calc.h"
#include "core/target_size.h"
#include "ui/border_choice.h"
#include "ui/make_dialog.h"
#include "ui/source_note.h"

namespace framefit {
namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// What the overhead counts the track's packets from, beside its bitrate: "MP3, 44100 Hz".
QString TrackKind(const AudioTrack& track) {
  // A sample rate of 0 or less counts as unknown and is left out, so such a track shows just its
  // codec's name.
  QString kind = QLatin1String(AudioCodecName(track.Codec));
  if (track.SampleRate > 0) kind += QStringLiteral(", %1 Hz").arg(track.SampleRate);
  return kind;
}

// A field's number, or the sentence that names the field and says what it takes.
long double NumberIn(const QLineEdit* field, const char* what, const char* how) {
  // For what "margin", how "give it in percent, as 0.5" and the text " abc ", the sentence is: The
  // margin "abc" is not a number: give it in percent, as 0.5.
  const std::string text = field->text().toStdString();
  if (const std::optional<long double> value = ReadDecimalField(text)) return *value;
  throw PlanError(std::string("The ") + what + " \"" + TrimText(text) + "\" is not a number: " + how + ".");
}

}  // namespace

std::string PlanAnswerText(const SizePlan& plan) {
  // The optional lines sit between the target and the audio lines, each only when it applies:
  // parts above one, a margin above zero, a reserve above zero bytes.
  std::string shares;
  if (plan.Parts > 1) shares += "Parts: " + std::to_string(plan.Parts) + " of " + FormatByteSize(plan.PartBytes) + " each\n";
  if (plan.MarginPercent > 0) {
    shares += "Margin: " + DecimalPercent(plan.MarginPercent) + " % (" +
              FormatByteCount(static_cast<long double>(plan.MarginBytes)) + " bytes)\n";
  }
  if (plan.ReserveBytes > 0) shares += "Reserve: " + FormatByteSize(plan.ReserveBytes) + "\n";
  // The last line has no newline after it, so the label ends on its last line of text.
  return "Video bitrate: " + std::to_string(plan.VideoBitrate) + " kbit/s\n" +
         "Video bitrate in bit/s: " + std::to_string(plan.VideoBitsPerSecond) + "\n" +
         "Target size: " + FormatByteSize(plan.TargetBytes) + "\n" + shares +
         "Audio: " + FormatByteSize(plan.AudioBytes) + "\n" +
         ContainerName(plan.FileContainer) + " overhead: " + FormatByteSize(plan.OverheadBytes) + "\n" +
         "Predicted file: " + FormatByteSize(plan.PredictedBytes);
}

// Each field gets its first value before its change signal is connected, so neither the initial
// values nor the first tracks run UpdateAnswer while the later widgets are still null.
BitrateForSizeDialog::BitrateForSizeDialog(const PlanDialogInputs& inputs, MeasureRunner* runner, QWidget* owner)
    : QDialog(owner), Inputs(inputs), Runner(runner) {
  setObjectName(QStringLiteral("BitrateForSizeDialog"));
  setWindowTitle(QString::fromUtf8(BitrateForSizeCaption));

  // A disc from the list puts its name into the box; any size can be typed over it. Neither
  // completion nor inserting typed sizes into the list: the box holds what the person wrote.
  TargetSize = new QComboBox(this);
  TargetSize->setObjectName(QStringLiteral("TargetSize"));
  TargetSize->setEditable(true);
  TargetSize->setInsertPolicy(QComboBox::NoInsert);
  TargetSize->setCompleter(nullptr);
  // Each item shows "name — description, size" but carries the bare name as its data; show_name
  // puts that data into the edit text.
  for (const SizePreset& preset : SizePresets()) {
    TargetSize->addItem(QStringLiteral("%1 \u2014 %2, %3")
                            .arg(QLatin1String(preset.Name), QLatin1String(preset.Description),
                                 Text(FormatMegabytes(static_cast<long double>(preset.Bytes)))),
                        QLatin1String(preset.Name));
  }
  // After the discs, the upload limits, each stated in bytes so that no one wonders which megabyte.
  TargetSize->insertSeparator(TargetSize->count());
  for (const SizePreset& limit : UploadLimits()) {
    TargetSize->addItem(QStringLiteral("%1 \u2014 %2, %3 bytes")
                            .arg(QLatin1String(limit.Name), QLatin1String(limit.Description),
                                 Text(FormatByteCount(limit.Bytes))),
                        QLatin1String(limit.Name));
  }
  // Picking an item puts the bare name in the box, so ParsePartsTarget reads "cd80" rather than
  // the long display text. An index of -1, which currentIndexChanged gives when no item is
  // current, is skipped.
  const auto show_name = [this](int index) {
    if (index >= 0) TargetSize->setEditText(TargetSize->itemData(index).toString());
  };
  connect(TargetSize, &QComboBox::currentIndexChanged, this, show_name);
  connect(TargetSize, &QComboBox::activated, this, show_name);
  // A target that is no preset's name gives findData -1 and no current item; the next line then
  // writes the typed text, such as "2xcd80", into the box as it is.
  TargetSize->setCurrentIndex(TargetSize->findData(Text(inputs.TargetText)));
  TargetSize->setEditText(Text(inputs.TargetText));  // for a disc, its name
  connect(TargetSize, &QComboBox::editTextChanged, this, [this] { UpdateAnswer(); });

  ContainerChoice = new QComboBox(this);
  ContainerChoice->setObjectName(QStringLiteral("Container"));
  for (const Container container : {Container::Avi, Container::Matroska, Container::Mp4})
    ContainerChoice->addItem(QLatin1String(ContainerName(container)), static_cast<int>(container));
  // AVI is the choice when the file's container is not known.
  ContainerChoice->setCurrentIndex(ContainerChoice->findData(static_cast<int>(inputs.FileContainer.value_or(Container::Avi))));
  connect(ContainerChoice, &QComboBox::currentIndexChanged, this, [this] { UpdateAnswer(); });
  auto* container_row = new QHBoxLayout;
  container_row->addWidget(ContainerChoice);
  // Only when the file's container has a name but matches none of the three choices.
  if (!inputs.FileContainer && !inputs.ContainerText.empty()) {
    auto* note = new QLabel(QStringLiteral("the file is %1: choose the container to write").arg(Text(inputs.ContainerText)), this);
    note->setTextFormat(Qt::PlainText);
    container_row->addWidget(note);
  }
  container_row->addStretch();

  // Creates the field through the reference, so a call sets the member it names (Margin, PlayTime,
  // FrameRate). The field is built with its text before connecting, so that text runs no update.
  const auto number_row = [this](QLineEdit*& field, const char* name, const std::string& text, const char* unit) {
    field = new QLineEdit(Text(text), this);
    field->setObjectName(QLatin1String(name));
    connect(field, &QLineEdit::textChanged, this, [this] { UpdateAnswer(); });
    auto* row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(new QLabel(QLatin1String(unit), this));
    row->addStretch();
    return row;
  };

  // Each caption's mnemonic takes the keyboard to its field.
  const auto caption = [this](const char* text, QWidget* field) {
    auto* label = new QLabel(QLatin1String(text), this);
    label->setBuddy(field);
    return label;
  };
  Parts = new QSpinBox(this);
  Parts->setObjectName(QStringLiteral("Parts"));
  // At least one part; ReadInputs also takes the count from a target such as "2xcd80".
  Parts->setRange(1, MaxParts);
  connect(Parts, &QSpinBox::valueChanged, this, [this] { UpdateAnswer(); });
  auto* parts_row = new QHBoxLayout;
  parts_row->addWidget(Parts);
  parts_row->addWidget(new QLabel(QStringLiteral("files of the target size each"), this));
  parts_row->addStretch();
  // The margin starts at the default, not from inputs.
  QHBoxLayout* margin_row = number_row(Margin, "Margin", DecimalPercent(DefaultMarginPercent), "% of the target, for the encoder");
  // With known subtitles the field starts as, for example, "61,234 B"; ReadInputs removes the
  // commas before ParseSize reads it.
  Reserve = new QLineEdit(inputs.SubtitleBytes ? Text(FormatByteCount(static_cast<long double>(*inputs.SubtitleBytes)) + " B")
                                                : QString(), this);
  Reserve->setObjectName(QStringLiteral("Reserve"));
  Reserve->setPlaceholderText(QStringLiteral("none"));
  connect(Reserve, &QLineEdit::textChanged, this, [this] { UpdateAnswer(); });
  auto* reserve_row = new QHBoxLayout;
  reserve_row->addWidget(Reserve);
  reserve_row->addWidget(new QLabel(inputs.SubtitleBytes ? QStringLiteral("the file's subtitles")
                                                         : QStringLiteral("for subtitles, chapters, attachments"),
                                    this));
  reserve_row->addStretch();

  auto* form = new QFormLayout;
  form->addRow(caption("&Target size:", TargetSize), TargetSize);
  form->addRow(caption("Pa&rts:", Parts), parts_row);
  form->addRow(caption("&Margin:", Margin), margin_row);
  form->addRow(caption("R&eserve:", Reserve), reserve_row);
  form->addRow(caption("&Container:", ContainerChoice), container_row);
  QHBoxLayout* play_time_row = number_row(PlayTime, "PlayTime", inputs.PlayTimeText, "seconds");
  form->addRow(caption("&Play time:", PlayTime), play_time_row);
  QHBoxLayout* frame_rate_row = number_row(FrameRate, "FrameRate", inputs.FrameRateText, "frames a second");
  form->addRow(caption("&Frame rate:", FrameRate), frame_rate_row);
  TrackLayout = new QVBoxLayout;
  AddTrackButton = new QPushButton(QStringLiteral("&Add track"), this);
  AddTrackButton->setObjectName(QStringLiteral("AddTrack"));
  // The new row's bitrate is empty, so the answer says that track's bitrate is unknown until one
  // is typed.
  connect(AddTrackButton, &QPushButton::clicked, this, [this] {
    AddTrack({});
    Tracks.back().Bitrate->setFocus();
    UpdateAnswer();
  });
  auto* audio = new QVBoxLayout;
  audio->addLayout(TrackLayout);
  auto* add_row = new QHBoxLayout;
  add_row->addWidget(AddTrackButton);
  // AddAudioFile calls both callbacks, so the button exists only when both are given.
  if (inputs.ChooseAudioFile && inputs.ReadAudioFile) {
    AddFileButton = new QPushButton(QStringLiteral("Add f&ile\u2026"), this);
    AddFileButton->setObjectName(QStringLiteral("AddAudioFile"));
    connect(AddFileButton, &QPushButton::clicked, this, [this] { AddAudioFile(); });
    add_row->addWidget(AddFileButton);
  }
  add_row->addStretch();
  audio->addLayout(add_row);
  AudioLabel = new QLabel(QStringLiteral("A&udio tracks:"), this);
  form->addRow(AudioLabel, audio);
  // Each AddTrack runs OrderTabs while Buttons is still null, which OrderTabs allows.
  for (const FilePlanFacts::Track& track : inputs.AudioTracks) AddTrack(track);

  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);

  AnswerLabel = new QLabel(this);
  AnswerLabel->setObjectName(QStringLiteral("Answer"));
  AnswerLabel->setTextFormat(Qt::PlainText);
  AnswerLabel->setWordWrap(true);
  AnswerLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  AnswerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Room for the longest answer (six lines, three more with parts, margin and reserve), so that the
  // dialog keeps its size as the answer changes.
  AnswerLabel->setMinimumSize(AnswerLabel->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 64,
                              AnswerLabel->fontMetrics().lineSpacing() * 9);

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  MakeFileButton = Buttons->addButton(QStringLiteral("Ma&ke file\u2026"), QDialogButtonBox::ActionRole);
  MakeFileButton->setObjectName(QStringLiteral("MakeFileButton"));
  // MakeInputs is asked again at the click, and the making's dialog runs modally over this one.
  connect(MakeFileButton, &QPushButton::clicked, this, [this] {
    if (const std::optional<MakeDialogInputs> make = MakeInputs()) {
      MakeDialog dialog(*make, Runner, this);
      dialog.exec();
    }
  });
  MakeNote = new QLabel(QStringLiteral("Making the file is offered for one part only."), this);
  MakeNote->setObjectName(QStringLiteral("MakeNote"));
  MakeNote->hide();

  // One short line at most, under the answer, only when the answer leaves the source behind.
  NoteLabel = new SourceNoteLabel(this);
  // Keeps the note from widening the dialog past the answer's room.
  NoteLabel->setMaximumWidth(AnswerLabel->minimumWidth());

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // grows and shrinks with the tracks
  layout->addLayout(form);
  layout->addWidget(rule);
  layout->addWidget(AnswerLabel);
  layout->addWidget(NoteLabel);
  // Built from the copy held in Inputs; toggling it changes only the cropped-size line and what
  // "Make file…" is given, not the plan.
  CropBox = new BorderChoice(runner, Inputs.Picture.Path, this);
  connect(CropBox, &QCheckBox::toggled, this, [this] { UpdateAnswer(); });
  layout->addWidget(CropBox);
  CroppedSizeLabel = new QLabel(this);
  CroppedSizeLabel->setObjectName(QStringLiteral("CroppedSize"));
  CroppedSizeLabel->hide();
  layout->addWidget(CroppedSizeLabel);
  layout->addWidget(MakeNote);
  layout->addWidget(Buttons);

  OrderTabs();
  TargetSize->setFocus();
  // The first answer, once every widget exists.
  UpdateAnswer();
}

std::optional<PlanDialogAnswer> BitrateForSizeDialog::Answer() const { return CurrentAnswer; }

// Throws PlanError at the first field that cannot be read, in the order of the form.
SizePlanInputs BitrateForSizeDialog::ReadInputs() const {
  SizePlanInputs inputs;
  const PartsTarget target = ParsePartsTarget(TargetSize->currentText().toStdString());
  inputs.TargetBytes = target.PartBytes;
  inputs.Parts = Parts->value();
  // Reconciles the count in the target with the Parts field. With "2xcd80" and Parts at 1, the
  // plan takes 2 parts. With Parts at 2 the two agree. With Parts at 3 the sentence asks for the
  // count once.
  if (target.CountWritten && target.Parts != inputs.Parts) {
    if (inputs.Parts != 1)
      throw PlanError("The target size counts " + std::to_string(target.Parts) + " parts and the parts field " +
                      std::to_string(inputs.Parts) + ": give the count once.");
    inputs.Parts = target.Parts;
  }
  inputs.MarginPercent = NumberIn(Margin, "margin", "give it in percent, as 0.5");
  // For " 61,234 B" the trimmed text is "61,234 B" and digits gets "61234 B"; an empty field means
  // no reserve, 0 bytes.
  const std::string reserve = TrimText(Reserve->text().toStdString());
  // The field shows sizes grouped by threes; the digits are read without the commas.
  std::string digits;
  for (const char c : reserve)
    if (c != ',') digits += c;
  inputs.ReserveBytes = digits.empty() ? 0 : ParseSize(digits, "reserve");
  // The item data is the Container value stored as an int when the choices were added.
  inputs.FileContainer = static_cast<Container>(ContainerChoice->currentData().toInt());
  inputs.Seconds = NumberIn(PlayTime, "play time", "give it in seconds, as 5400 or 5400.5");
  inputs.FrameRate = NumberIn(FrameRate, "frame rate", "give it in frames a second, as 25 or 29.97");
  for (std::size_t i = 0; i < Tracks.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    // A track read from a file already has its stream size; its read-only field, which shows
    // bytes, is not read as a bitrate.
    if (Tracks[i].Track.StreamBytes) {
      inputs.Audio.push_back(Tracks[i].Track);
      continue;
    }
    const std::string text = Tracks[i].Bitrate->text().toStdString();
    if (TrimText(text).empty())
      throw PlanError("The bitrate of audio track " + number + " is not known: give it in kbit/s, or remove the track.");
    const std::optional<long double> kbps = ReadDecimalField(text);
    if (!kbps)
      throw PlanError("The bitrate of audio track " + number + ", \"" + TrimText(text) +
                      "\", is not a number: give it in kbit/s, as 128 or 192.5.");
    // A copy, so that the typed kbit/s goes with the row's codec and sample rate. Tracks are
    // numbered from 1 in the sentences.
    AudioTrack track = Tracks[i].Track;
    track.Kbps = static_cast<double>(*kbps);
    inputs.Audio.push_back(track);
  }
  return inputs;
}

// A PlanError from reading, from planning or from the bitrate check leaves the sentence in the
// answer and clears both CurrentAnswer and CurrentPlan. OK and "Make file…" then go off with them.
void BitrateForSizeDialog::UpdateAnswer() {
  try {
    const SizePlan plan = PlanForTargetSize(ReadInputs());
    CheckBitrateFitsBox(plan);
    AnswerLabel->setText(Text(PlanAnswerText(plan)));
    // The plan's bitrate is in kbit/s; times 1000 gives the bit/s the notes compare with the
    // source.
    NoteLabel->ShowNotes(NotesBeyondSource(Inputs.Source, {std::nullopt, SizeChoice::Recommended, plan.VideoBitrate * 1000}));
    CurrentAnswer = PlanDialogAnswer{static_cast<std::int32_t>(plan.VideoBitrate), TargetSize->currentText().toStdString()};
    CurrentPlan = plan;
  } catch (const PlanError& error) {
    AnswerLabel->setText(QString::fromUtf8(error.what()));
    NoteLabel->ShowNotes({});
    CurrentAnswer.reset();
    CurrentPlan.reset();
  }
  // The note shows only for a plan of more than one part, the case in which MakeInputs gives
  // nullopt.
  if (MakeFileButton != nullptr) {
    MakeNote->setVisible(CurrentPlan && CurrentPlan->Parts > 1);
    MakeFileButton->setEnabled(MakeInputs().has_value());
  }
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(CurrentAnswer.has_value());

  // The window's recommendation for the planned bitrate, made for the cropped picture.
  const std::optional<CropRect> crop = CropBox != nullptr ? CropBox->Crop() : std::nullopt;
  QString cropped;
  if (crop && CurrentAnswer) {
    try {
      if (const auto size = RecommendedFor(crop, CurrentAnswer->BitrateKbps))
        cropped = QStringLiteral("Recommend size for the cropped picture: %1:%2").arg(size->Width).arg(size->Height);
    } catch (const ArithmeticError& error) {
      cropped = QString::fromUtf8(error.what());
    }
  }
  CroppedSizeLabel->setText(cropped);
  CroppedSizeLabel->setVisible(!cropped.isEmpty());
}

// Works on a copy of the stored texts with the bitrate written in, so the window's own texts stay
// as they are. nullopt when SizeTableInputsFor finds no table for them.
std::optional<FrameSize> BitrateForSizeDialog::RecommendedFor(const std::optional<CropRect>& crop, std::int64_t kbps) const {
  MemoryTexts boxes = Inputs.Picture.Boxes;
  boxes.WriteText(TextName::BitrateEdit, IntToText(static_cast<std::int32_t>(kbps)));
  const auto table = SizeTableInputsFor(crop ? CroppedMediaState(Inputs.Picture.State, *crop) : Inputs.Picture.State, boxes);
  if (!table) return std::nullopt;
  return RecommendedSize(table->Aspect, table->BitsPerSecond);
}

std::optional<MakeDialogInputs> BitrateForSizeDialog::MakeInputs() const {
  // Only for a plan of one part, with an analysed file, a runner and a border box.
  if (!CurrentPlan || CurrentPlan->Parts != 1 || Inputs.Picture.Path.empty() || Runner == nullptr || CropBox == nullptr)
    return std::nullopt;
  MakeDialogInputs make;
  make.Path = Inputs.Picture.Path;
  make.Crop = CheckedCrop(*CropBox);
  try {
    // A size the arithmetic cannot give does not stop the making; that dialog then takes a typed
    // size.
    make.Recommended = RecommendedFor(CropBox->Crop(), CurrentPlan->VideoBitrate);
  } catch (const ArithmeticError&) {
    make.Recommended.reset();  // the size is then typed in the making's dialog
  }
  make.BitsPerSecond = CurrentPlan->VideoBitsPerSecond;
  make.TargetBytes = CurrentPlan->TargetBytes;
  make.FileContainer = CurrentPlan->FileContainer;
  return make;
}

void BitrateForSizeDialog::AddAudioFile() {
  // A cancelled choice gives nullopt and changes nothing.
  const std::optional<std::string> path = Inputs.ChooseAudioFile(this);
  if (!path) return;
  try {
    for (const AudioTrack& track :
         AudioFileTracks(Inputs.ReadAudioFile(*path), *path, "remove it and give the track's bitrate")) {
      FilePlanFacts::Track row;
      row.Audio = track;
      AddTrack(row);
    }
    UpdateAnswer();
  } catch (const PlanError& error) {
    // The sentence stays until the next change of a field runs UpdateAnswer.
    AnswerLabel->setText(QString::fromUtf8(error.what()));
    CurrentAnswer.reset();
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  }
}

void BitrateForSizeDialog::AddTrack(const FilePlanFacts::Track& track) {
  auto* row = new QWidget(this);
  // A track read from an audio file has its stream size; a typed one does not.
  const bool sized = track.Audio.StreamBytes.has_value();
  // A read track shows its bytes, a known bitrate shows in kbit/s, and an unknown one is left
  // empty under the "kbit/s" placeholder.
  const QString text = sized                ? Text(FormatByteCount(static_cast<long double>(*track.Audio.StreamBytes)))
                       : track.KnownBitrate ? Text(DecimalText(track.Audio.Kbps))
                                            : QString();
  auto* bitrate = new QLineEdit(text, row);
  bitrate->setReadOnly(sized);  // a file's stream is the size it is
  bitrate->setObjectName(QStringLiteral("AudioBitrate"));
  bitrate->setPlaceholderText(QStringLiteral("kbit/s"));
  // Room for about twelve digits.
  bitrate->setMaximumWidth(bitrate->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
  connect(bitrate, &QLineEdit::textChanged, this, [this] { UpdateAnswer(); });
  auto* remove = new QPushButton(QStringLiteral("Remove"), row);
  remove->setObjectName(QStringLiteral("RemoveTrack"));
  // The row pointer is what RemoveTrack finds the entry by.
  connect(remove, &QPushButton::clicked, this, [this, row] { RemoveTrack(row); });
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bitrate);
  layout->addWidget(new QLabel(sized ? QStringLiteral("bytes") : QStringLiteral("kbit/s"), row));
  auto* kind = new QLabel(TrackKind(track.Audio), row);
  kind->setTextFormat(Qt::PlainText);
  layout->addWidget(kind, 1);
  layout->addWidget(remove);
  TrackLayout->addWidget(row);
  row->show();  // at once: the layout would show it only once the loop runs, and Tab skips it till then
  // The entry keeps the track's codec, sample rate and any stream size; ReadInputs takes them from
  // here.
  Tracks.push_back({row, bitrate, track.Audio});
  OrderTabs();
}

// row must be one that AddTrack recorded. It leaves Tracks first, so that OrderTabs and
// UpdateAnswer below see only the rows that remain.
void BitrateForSizeDialog::RemoveTrack(QWidget* row) {
  Tracks.erase(std::find_if(Tracks.begin(), Tracks.end(), [row](const TrackRow& track) { return track.Row == row; }));
  // The click that asked for this is still being delivered to the row's button: the row leaves
  // the dialog now and is deleted once the click has returned.
  TrackLayout->removeWidget(row);
  row->hide();
  row->setParent(nullptr);
  row->deleteLater();
  // The focus was on the removed row's Remove button; Add track takes it.
  AddTrackButton->setFocus();
  OrderTabs();
  UpdateAnswer();
}

void BitrateForSizeDialog::OrderTabs() {
  // Each pair from setTabOrder links one widget to the next, so the list is the whole order.
  std::vector<QWidget*> order{TargetSize, Parts, Margin, Reserve, ContainerChoice, PlayTime, FrameRate};
  for (const TrackRow& track : Tracks) {
    order.push_back(track.Bitrate);
    // The Remove button, the only push button in its row.
    order.push_back(track.Row->findChild<QPushButton*>());
  }
  order.push_back(AddTrackButton);
  if (AddFileButton != nullptr) order.push_back(AddFileButton);
  // Null while the constructor's AddTrack calls run, before the buttons exist.
  if (Buttons != nullptr) {
    for (QAbstractButton* button : Buttons->buttons()) order.push_back(button);
  }
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  // Alt+U goes to the first track's bitrate, or to Add track when there are no tracks.
  AudioLabel->setBuddy(Tracks.empty() ? static_cast<QWidget*>(AddTrackButton) : Tracks.front().Bitrate);
}

}  // namespace framefit
