/* Registers the library's unwind tables with the C++ runtime, as the
   compiler's own start file does on i686, but without its first step: that
   asks the platform whether the runtime's shared library is loaded, and
   under Wine this lookup of a library nobody loads searches the disk and
   costs more than the rest of a load. This library links the runtime
   statically, so the registration goes straight to it.

   Nothing reads the tables before the first exception is raised, so they
   are registered then, not at load: the runtime's registration creates a
   kernel object for its lock, which a load that raises nothing never
   needs, and which the runtime never closes.

   Linked first among the library's objects (the start file's own tables,
   which no exception passes through, lie before it) and paired with the
   compiler's end file, whose constructor calls __gcc_register_frame and
   whose zero word ends the tables. */
#include <stdlib.h>

#include "server/exception_storage.h"

/* The runtime's opaque bookkeeping for one registered table; large enough
   for its layout on every version of the runtime. */
struct object {
  void* words[16];
};

void __register_frame_info(const void* begin, struct object* object);
void* __deregister_frame_info(const void* begin);
void __gcc_register_frame(void);
void __gcc_deregister_frame(void);

/* The start of the library's unwind tables. */
static const char eh_frame_begin[] __attribute__((used, section(".eh_frame"), aligned(4))) = {};

static struct object tables;

void __gcc_deregister_frame(void) { __deregister_frame_info(eh_frame_begin); }

static void register_tables(void) {
  __register_frame_info(eh_frame_begin, &tables);
  atexit(__gcc_deregister_frame);
}

void __gcc_register_frame(void) { before_first_exception = register_tables; }
