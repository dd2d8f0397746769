// Private to the installer: the allocation of child nodes, replaceable so that
// tests can make it fail.
#pragma once

#include "installer/actions/config_node.h"

typedef ConfigNode* (*ConfigNodeAllocator)(XmlHandle element, XmlEncoding encoding,
                                           LanguageIndex language, ConfigNode* parent);

// Replaces the allocator of child nodes (null restores the default, a nothrow
// new). For tests; not thread-safe.
void ConfigNodeSetAllocator(ConfigNodeAllocator allocator);
