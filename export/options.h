// What the plug-in object hands an export: its one option.
#pragma once

struct ExportOptions {
    // The whole scene as one library object (1) or an object per node (0);
    // 1 for a new plug-in object, changed only by the options dialog.
    int singleObject = 1;
};
