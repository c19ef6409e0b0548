#pragma once

#include <QByteArray>
#include <QString>

namespace Fetchora::InfoJsonStore {

// The analysed description of every task is kept for the runs that download it ("--load-info-json"), in a
// hidden, private folder of this process inside the data folder. The host sets the data folder; without it
// the XDG data location's "Fetchora" folder is used. The folder names its owner (TaskDisk), so that one left
// by a killed process is removed at a later launch; this process's folder goes when the application object
// does.
void setDataFolder(const QString& folder);
QString dataFolder();
QString folder();

// Writes the description of a task; the path of the file, or empty on failure.
QString write(qint64 taskID, const QByteArray& json);
QString pathFor(qint64 taskID);
void remove(qint64 taskID);

}  // namespace Fetchora::InfoJsonStore
