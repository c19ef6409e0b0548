#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "Fetchora/Process/TaskDisk.h"
#include "support/TestEnvironment.h"

// A task's file named through its disk (its record noted), then left as a killed run leaves it: its owner
// mark names a run that holds no lock.
struct GoneTask {
  QString workFolder;
  QString target;
};

// The work folder's owner mark names token, a run that is gone: a mark written anew, which no process holds
// locked as a live run holds its own.
inline void markAsGone(const QString& workFolder, const QByteArray& token) {
  ASSERT_TRUE(QFile::remove(workFolder + "/.fetchora-owner"));
  ASSERT_TRUE(TestEnvironment::writeFile(workFolder + "/.fetchora-owner", token));
}

// output, a file already written, takes the name fileName directly in folder.
inline GoneTask leaveNamedAsGone(const QString& folder, qint64 id, const QString& output,
                                 const QString& fileName, const QJsonObject& record = {}) {
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(folder, id);
  EXPECT_TRUE(disk.has_value());
  if (!disk) return {};
  const QString target = disk->folder() + "/" + fileName;
  EXPECT_EQ(disk->name(output, target, record), QString());
  markAsGone(disk->workFolder(), "gone55");
  return {disk->workFolder(), target};
}
