# The application's identity, the same in every deployment.
set(VELMORA_PRODUCT_NAME "Corvane")
# The version is kept once, in the page's package.json, which the page's build reads too.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../page/package.json" _velmora_page_package)
string(JSON VELMORA_VERSION GET "${_velmora_page_package}" version)
# Stable for good: the desktop keys notification permissions and the single-instance name to it.
set(VELMORA_IDENTIFIER "dev.velmora.Dedi")
set(VELMORA_PACKAGE_NAME "velmora-mail")
set(VELMORA_AUTHOR "Velmora")
set(VELMORA_DESCRIPTION "Velmora Dedi desktop client")
set(VELMORA_DATA_DIR_NAME "velmora-dedi")
