#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Receives the files given to a drop-or-click target: source "Drop" for a drop, "ClickEmpty" for files
// chosen in the file dialog. A delegate that is a QObject is forgotten when destroyed.
class DestinationViewDelegate {
 public:
  virtual ~DestinationViewDelegate() = default;
  virtual void didReceive(const QList<QUrl>& urls, const QString& source) = 0;
};
