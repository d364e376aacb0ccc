// The library's process-wide records. They are built at load in the order
// written here and torn down at unload in reverse.
#include <iterator>

#include "module.h"
#include "tessavo_ctrl.h"

namespace {

const CategoryMapEntry* no_category_map() { return nullptr; }
void no_start_stop(bool /*starting*/) {}

ObjectMapEntry controlEntry = {
    &CLSID_TessavoCtrl,
    nullptr,
    &CTessavoCtrl::CreateClassObject,
    &CTessavoCtrl::CreateControlInstance,
    nullptr,
    &no_category_map,
    &no_start_stop,
};

ObjectMapEntry* const objectMap[] = {&controlEntry};

}  // namespace

ComModuleRecord comModuleRecord(std::begin(objectMap), std::end(objectMap));
BaseModuleRecord baseModuleRecord;
CTessavo1Module tessavo1Module;
