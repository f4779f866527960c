#include "online/LibraryManager.h"

LibraryManager::LibraryManager() = default;
LibraryManager::~LibraryManager() = default;
