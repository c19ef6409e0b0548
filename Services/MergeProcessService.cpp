/*
 * Carries out the merge sheet's cancel on the main queue, and reaches the sheet only through its
 * owning QObject, so a sheet closed in the meantime is skipped.
 */
#include "Services/MergeProcessService.h"

#include "Fetchora/Convert/ConverterInfo.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Platform/Dispatch.h"
#include "Services/LogAt.h"
#include "Services/MergeSheetProtocol.h"

void MergeProcessService::setProcessViewController(QObject* owner, MergeSheetProtocol* sheet) {
  sheetOwner_ = owner;
  // A sheet given without an owner is dropped, because processViewController() could never tell
  // whether it still exists.
  sheet_ = owner ? sheet : nullptr;
}

MergeSheetProtocol* MergeProcessService::processViewController() const {
  return sheetOwner_ ? sheet_ : nullptr;
}

void MergeProcessService::cancelMerge() {
  std::weak_ptr<MergeProcessService> weak = weak_from_this();
  if (weak.expired()) {
    LOG_ERROR_AT("cancelMerge()", QStringLiteral("The merge is not owned by a shared pointer"));
    return;
  }
  // The task holds only a weak reference, so if the service is gone before the task runs, nothing
  // happens.
  Dispatch::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    MergeSheetProtocol* sheet = self->processViewController();
    if (!self->mergeState) {
      if (sheet) sheet->dismiss();
      return;
    }
    if (sheet) sheet->setCancelEnabled(false);
    if (self->mergeInfos.isEmpty()) return;
    // These are copied out so the interrupt's completion needs no service; QPointer turns null
    // when the sheet's owner is destroyed.
    QPointer<QObject> owner = self->sheetOwner_;
    MergeSheetProtocol* target = self->sheet_;
    FFmpegConvertService::InterruptTask(self->mergeInfos.first(), [owner, target] {
      Dispatch::main().async([owner, target] {
        if (owner && target) target->setCancelEnabled(true);
      });
    });
  });
}
