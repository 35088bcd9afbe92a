/*
 * Implements the Dialogs interface with the toolkit's modal widgets. Each dialog is built on the
 * stack with the shared runner and run with exec, and only an Accepted result gives an answer.
 * ShowFaultReport uses a QtDialogs with no runner and no owner.
 */
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/bitrate_for_size_dialog.h"
#include "ui/controls.h"
#include "ui/make_dialog.h"
#include "ui/other_sizes_dialog.h"

namespace framefit {

std::optional<std::string> QtDialogs::ChooseFile(QWidget* owner, const std::string& start_name) {
  // No caption of our own and no filter: the dialog's own title, all files listed.
  const QString path = QFileDialog::getOpenFileName(owner, QString(), QString::fromStdString(start_name));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return std::nullopt;
  // toStdString gives the path as UTF-8 bytes.
  return path.toStdString();
}

void QtDialogs::ShowMessage(QWidget* owner, const std::string& caption, const std::string& text,
                            MessageIcon icon) {
  // Any icon other than Warning shows none.
  QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                  QString::fromStdString(caption), ToDisplayText(text), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);  // a path or message holding "<" is not markup
  box.exec();
}

std::optional<PlanDialogAnswer> QtDialogs::AskBitrateForSize(QWidget* owner, const PlanDialogInputs& inputs) {
  BitrateForSizeDialog dialog(inputs, Runner, owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Answer();
}

std::optional<OtherSizeAnswer> QtDialogs::ChooseOtherSize(QWidget* owner, const OtherSizesInputs& inputs) {
  OtherSizesDialog dialog(inputs, Runner, owner);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Answer();
}

void QtDialogs::MakeFile(QWidget* owner, const MakeDialogInputs& inputs) {
  MakeDialog dialog(inputs, Runner, owner);
  // The making dialog gives no answer back; all its work happens before exec returns.
  dialog.exec();
}

void ShowFaultReport(const std::string& text) {
  QtDialogs(nullptr).ShowMessage(nullptr, "Error", text, MessageIcon::None);
}

}  // namespace framefit
