// The embedded bytes themselves are generated into the build tree (cmake/Embed.cmake).
#include "assets/assets.h"
