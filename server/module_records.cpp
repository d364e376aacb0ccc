// The library's process-wide records. They are built at load in the order
// written here and torn down at unload in reverse.
#include <iterator>

#include "control/tessavo_ctrl.h"
#include "server/tessavo1_module.h"

namespace {

void no_start_stop(bool /*starting*/) {}

ObjectMapEntry controlEntry = {
    &CLSID_TessavoCtrl,
    kControlScriptId,
    &CTessavoCtrl::CreateClassObject,
    &CTessavoCtrl::CreateControlInstance,
    nullptr,
    &CTessavoCtrl::GetCategoryMap,
    &no_start_stop,
};

ObjectMapEntry* const objectMap[] = {&controlEntry};

}  // namespace

ComModuleRecord comModuleRecord(std::begin(objectMap), std::end(objectMap));
BaseModuleRecord baseModuleRecord;
CTessavo1Module tessavo1Module;
