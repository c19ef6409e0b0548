/*
 * Sets and reads the done delegate under delegateMutex_; once the owner QObject is destroyed, the
 * delegate reads back as null.
 */
#include "DownloaderInfo.h"

void DownloaderInfo::setDoneDelegate(QObject* owner, DonwloaderDoneProtocol* delegate) {
  std::lock_guard lock(delegateMutex_);
  delegateOwner_ = owner;
  delegate_ = owner ? delegate : nullptr;
}

DonwloaderDoneProtocol* DownloaderInfo::doneDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegateOwner_ ? delegate_ : nullptr;
}
