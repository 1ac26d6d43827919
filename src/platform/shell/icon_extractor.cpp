#include "platform/shell/icon_extractor.h"

// Placeholder until the readers land.
namespace shell {
HRESULT SHDefExtractIcon(const std::string&, int, unsigned, gfx::IconHandle*, gfx::IconHandle*, uint32_t)
{
    return E_FAIL;
}
std::vector<ImageDescription> DescribeIcon(const std::string&, int) { return {}; }
}  // namespace shell
