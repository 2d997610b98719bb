# The production deployment.
#
# Tenant origins: the three national deployments, then their "dedi." services. Only https
# origins off loopback are accepted here (cmake/deployment.cmake checks).
set(VELMORA_TENANT_ORIGINS
  "https://corvane.ge"
  "https://corvane.az"
  "https://corvane.uz"
  "https://dedi.corvane.ge"
  "https://dedi.corvane.az"
  "https://dedi.corvane.uz")
set(VELMORA_DEFAULT_API_BASE_URL "https://corvane.ge")
set(VELMORA_FONT_STYLE_ORIGIN "https://fonts.googleapis.com")
set(VELMORA_FONT_FILE_ORIGIN "https://fonts.gstatic.com")
set(VELMORA_AVATAR_ORIGIN "https://www.gravatar.com")
set(VELMORA_UPDATE_ENDPOINT "https://releases.velmora.dev/corvane/latest.json")
# The release signing key's public half (minisign format, base64). The secret half is the
# maker's and is not in this repository.
set(VELMORA_UPDATE_PUBLIC_KEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjNGRDcyOTlDRDI2ODE0MQpSV1JCZ1NiTm1YTDk4OXQ5RXN1U2lxc0N0TExNQThkTFo0RGtHaWtzL3l0NHlZNG9rRUU0d3djNgo=")
