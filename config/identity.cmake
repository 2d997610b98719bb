# The application's identity, the same in every deployment.
set(VELMORA_PRODUCT_NAME "Corvane")
set(VELMORA_VERSION "1.0.4")
# Stable for good: the desktop keys notification permissions and the single-instance name to it.
set(VELMORA_IDENTIFIER "dev.velmora.Dedi")
set(VELMORA_PACKAGE_NAME "velmora-mail")
set(VELMORA_AUTHOR "Velmora")
set(VELMORA_DESCRIPTION "Velmora Dedi desktop client")
set(VELMORA_DATA_DIR_NAME "velmora-dedi")
