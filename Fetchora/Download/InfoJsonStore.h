#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <memory>

namespace Fetchora::InfoJsonStore {

// The analysed description of every task is kept for the runs that download it ("--load-info-json"), in a
// hidden, private folder of this process inside the data folder. The host sets the data folder (the run's,
// RunClaims::setDataFolder); without it the XDG data location's "Fetchora" folder is used. The folder names
// its owner (OwnerMark), so that one left by a killed process is removed at a later launch; this process's
// folder goes when the application object does.
void setDataFolder(const QString& folder);
QString dataFolder();
QString folder();

// Writes the description of a task; the path of the file, or empty on failure.
QString write(qint64 taskID, const QByteArray& json);
// The description of a task taken from the text of an analysis: its bytes [begin, end), copied a block at a
// time, or (adopt) the whole file moved into place. The path of the file, or empty on failure.
QString write(qint64 taskID, QIODevice& text, qint64 begin, qint64 end);
QString adopt(qint64 taskID, const QString& analysisText);
// A new file in the folder for the text an analysis's process writes, open for writing and readable by the
// user only (not open when none could be made); it goes with the object unless it was adopted.
std::unique_ptr<QTemporaryFile> newAnalysisText();
QString pathFor(qint64 taskID);
void remove(qint64 taskID);

}  // namespace Fetchora::InfoJsonStore
