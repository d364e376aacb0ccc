#pragma once
/* Where the library's exceptions live while they are raised and handled:
   blocks from the heap, and when the heap has none left, slots of a small
   reserve that costs nothing until it is used. The runtime's own keeper
   allocates its reserve and creates a kernel object for its lock whenever
   the library loads, though most loads raise nothing. */
#ifdef __cplusplus
extern "C" {
#endif

/* Set at load by what must happen before the first exception of the load
   is raised (on i686, registering the unwind tables); run once, then. */
extern void (*before_first_exception)(void);

#ifdef __cplusplus
}
#endif
