// Registration where there is no registry: the class is reached through the library's exported
// entry points, so there is nothing to write.
#include "com/module.h"

HRESULT RunRegistrationScript(BOOL) noexcept
{
    return E_NOTIMPL;
}
