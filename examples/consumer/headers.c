/* Every exported header compiles as C on its own and together. */
#include "embudp.h"
#include "vxproto.h"
#include "vxsdk.h"
#include "wirecore.h"

/* Something to compile besides the headers: an empty unit is not ISO C. */
typedef int vxHeadersAreC;
