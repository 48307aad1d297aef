// The built kvx_manager.dll as its file holds it.
#pragma once
#include <optional>
#include <stdexcept>

#include "support/pe_image.h"
#include "support/plugin_loader.h"

inline PeImage PluginImage() {
    std::optional<PeImage> image = PeImage::Read(LoadedPlugin::Path());
    if (!image) throw std::runtime_error("cannot read " + LoadedPlugin::Path());
    return *image;
}
