#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

// What a list hands the player window: the file, the title shown over it (may hold HTML character
// references, decoded for display), its length in whole seconds, and a requested size that the window does
// not use (it takes the video's own size; the lists pass 900 × 506).
struct PlayerItemInfo {
  QUrl url;
  QString fileTitle;
  qint64 duration = 0;
  qint64 width = 900;
  qint64 height = 506;
};
