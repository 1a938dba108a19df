#include "ui/tkurl.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int entry_width_chars = 50;

QString activeColours(const char* background) {
  // Only the active look is set, so the button keeps the style's own normal look.
  return QStringLiteral("QPushButton:enabled:hover, QPushButton:pressed "
                        "{ color: white; background-color: %1; }")
      .arg(QLatin1String(background));
}

/// The width of a field that shows `chars` digits, its frame included.
int widthForChars(QLineEdit* field, int chars) {
  const QFontMetrics metrics(field->font());
  const QSize text(metrics.horizontalAdvance(QString(chars, QLatin1Char('0'))), metrics.height());
  QStyleOptionFrame option;
  option.initFrom(field);
  option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, field).width();
}

QPushButton* makeButton(const QString& text, const char* activeBackground, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setStyleSheet(activeColours(activeBackground));
  return button;
}

/// Runs one capture and says how it went, in the words the label shows.
QString capture(const std::string& url, const quorvel::CaptureOptions& options) {
  std::string failure;
  try {
    const quorvel::CaptureResult result = quorvel::book_info(url, "", std::nullopt, options);
    QStringList lines{QString::fromStdU16String(std::filesystem::absolute(result.path).u16string())};
    for (const std::string& warning : result.warnings)
      lines << QStringLiteral("Warning: ") + QString::fromStdString(warning);
    return lines.join(QLatin1Char('\n'));
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  const std::string message = "Capture failed: " + failure;
  std::cerr << message << '\n';
  return QString::fromStdString(message);
}

}  // namespace

tkURL::tkURL(quorvel::CaptureOptions options)
    : entry(new QLineEdit(&top)),
      cwd(QStringLiteral("None")),
      label(new QLabel(cwd, &top)),
      frame(new QWidget(&top)),
      bClip(makeButton(QStringLiteral("Clip"), "red", frame)),
      bUrl(makeButton(QStringLiteral("URL"), "blue", frame)),
      bQuit(makeButton(QStringLiteral("Quit"), "red", frame)),
      options_(std::move(options)) {
  entry->setMinimumWidth(widthForChars(entry, entry_width_chars));

  // Titles may hold "<" or "&"; they are names, never markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);

  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(bClip);
  row->addWidget(bUrl);
  row->addStretch();
  row->addWidget(bQuit);

  auto* column = new QVBoxLayout(&top);
  // The window follows its contents' natural size, also when the label's text changes.
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->addWidget(entry, 0, Qt::AlignHCenter);
  column->addWidget(label, 0, Qt::AlignHCenter);
  column->addWidget(frame, 0, Qt::AlignHCenter);

  connect(bClip, &QPushButton::clicked, this, &tkURL::entryClip);
  connect(bUrl, &QPushButton::clicked, this, &tkURL::getEntry);
  connect(bQuit, &QPushButton::clicked, this, &tkURL::quit);
}

tkURL::~tkURL() { stopCapture(); }

void tkURL::show() { top.show(); }

void tkURL::setCwd(const QString& text) {
  cwd = text;
  label->setText(cwd);
}

bool tkURL::isCapturing() const { return worker_.joinable(); }

void tkURL::entryClip() {
  entry->clear();
  entry->insert(QGuiApplication::clipboard()->text());
}

void tkURL::getEntry() {
  if (isCapturing()) return;
  const QString url = entry->text();
  bUrl->setEnabled(false);
  setCwd(QStringLiteral("Capturing %1").arg(url));
  worker_ = std::jthread([this, url = url.toStdString(), options = options_](
                             std::stop_token stop) mutable {
    options.hooks.stop = std::move(stop);
    const QString outcome = capture(url, options);
    QMetaObject::invokeMethod(this, [this, outcome] { showOutcome(outcome); },
                              Qt::QueuedConnection);
  });
}

void tkURL::quit() {
  stopCapture();
  QCoreApplication::quit();
}

void tkURL::showOutcome(const QString& text) {
  // The worker posts this as its last act, so the join is immediate.
  if (worker_.joinable()) worker_.join();
  setCwd(text);
  bUrl->setEnabled(true);
}

void tkURL::stopCapture() {
  if (!worker_.joinable()) return;
  // The fetch and the pause end at once; a record already being written is finished whole.
  worker_.request_stop();
  worker_.join();
}
