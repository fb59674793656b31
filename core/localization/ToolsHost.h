// The host name of the maker's tools web site (build option QUILLSONG_TOOLS_HOST).
#pragma once

#include <QString>

QString ToolsHost();
