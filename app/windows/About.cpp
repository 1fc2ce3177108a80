/*
 * Builds the about dialog: the 64-pixel application icon on the left and, beside it, the title
 * label, the maker line and a fixed note, with an "&Ok" button below. The title label shows
 * `title` followed directly by `versionText`, with no separator added. TitleText and MakerText
 * read those two labels back.
 */
#include "app/windows/About.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/SkinPictures.h"

namespace app::windows {

TfrmAbout::TfrmAbout(const QString& title, const QString& versionText, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About ") + title);
  auto* icon = new QLabel;
  icon->setPixmap(QPixmap::fromImage(ui::AppIconPicture(64)));
  icon->setAlignment(Qt::AlignTop);
  lblTitle_ = new QLabel(title + versionText);
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  lblMaker_ = new QLabel(QStringLiteral("Made by the Tarvex developers."));
  auto* note = new QLabel(QStringLiteral(
      "A batch converter for video and audio files.\nThe codec libraries are loaded at run time."));
  auto* ok = new QPushButton(QStringLiteral("&Ok"));
  ok->setDefault(true);
  // Ok closes the dialog through accept, the only button it has.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(lblTitle_);
  text->addWidget(lblMaker_);
  text->addWidget(note);
  text->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addSpacing(12);
  // The stretch factor 1 gives the text column all the extra width, so the icon keeps its size.
  top->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  setMinimumWidth(360);
}

QString TfrmAbout::TitleText() const {
  return lblTitle_->text();
}
QString TfrmAbout::MakerText() const {
  return lblMaker_->text();
}

}  // namespace app::windows
