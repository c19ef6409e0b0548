#pragma once

#include <QList>
#include <QPointer>
#include <QUiLoader>

// Reads interface files (.ui) and makes the toolkit's own classes named in them (HoverButton, LineView,
// DragAndDropMaskView, CustomTableRowView), remembering what it made so their awakeFromNib() can run once the
// file's properties are set.
class OrnUiLoader : public QUiLoader {
  Q_OBJECT

 public:
  explicit OrnUiLoader(QObject* parent = nullptr);

  QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                        const QString& name = QString()) override;

  // Calls awakeFromNib() on every widget made so far that has one, in the order made.
  void awakeAll();

 private:
  QList<QPointer<QWidget>> made_;
};
