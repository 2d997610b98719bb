# The local deployment: the reference mail service on loopback (make run, tests).
#
# Tenant origins, in the production list's order (three national deployments, then their "dedi."
# services):
#   8787  the reference service's default port (region "main"; make run starts it here)
#   8788  a second region ("north"): npm start -- --port 8788 --region north --peer-url ...
#   8789  a third region, and 8790..8792 the three "dedi." counterparts; nothing runs there unless
#         a developer or a test starts an instance on one of them.
# The font and avatar services and the update endpoint are loopback ports too, so a local build
# never reaches the internet on its own. make run has the reference service answer the two font
# ports (service --font-ports); nothing answers the others unless a test starts a server.
set(VELMORA_TENANT_ORIGINS
  "http://127.0.0.1:8787"
  "http://127.0.0.1:8788"
  "http://127.0.0.1:8789"
  "http://127.0.0.1:8790"
  "http://127.0.0.1:8791"
  "http://127.0.0.1:8792")
set(VELMORA_DEFAULT_API_BASE_URL "http://127.0.0.1:8787")
set(VELMORA_FONT_STYLE_ORIGIN "http://127.0.0.1:8793")
set(VELMORA_FONT_FILE_ORIGIN "http://127.0.0.1:8794")
set(VELMORA_AVATAR_ORIGIN "http://127.0.0.1:8795")
set(VELMORA_UPDATE_ENDPOINT "http://127.0.0.1:8796/corvane/latest.json")
# A development key; its secret half is tests/native/fixtures/updater/local-signing-key.txt.
set(VELMORA_UPDATE_PUBLIC_KEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzE0RkY3QjM4QTEwMDdDRQpSV1RPQnhDS3MvZFBjWS9za3YwOE1zRnc0SVJXL3pqdmV0RUpIYi91aXhrM0VXelp4K2I3ZVFlQQo=")
