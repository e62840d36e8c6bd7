# Build-time settings of the program's own deployment. A deployer sets them with -D on the
# cmake command line; they end up in the generated header builtin_settings.h of velmira_config.
set(VELMIRA_BUILTIN_SIGNALING_HOST "связь.вельмира.example" CACHE STRING
    "Built-in signaling host name (may be an internationalized name)")
set(VELMIRA_BUILTIN_SERVER_ADDR "192.0.2.10" CACHE STRING
    "Built-in server IPv4 address: signaling on port 8080, TURN on port 3478")
set(VELMIRA_BUILTIN_TURN_USER "mavrelotusk" CACHE STRING "User name of the built-in TURN relay")
set(VELMIRA_BUILTIN_TURN_PASSWORD "mavrelotusk" CACHE STRING "Password of the built-in TURN relay")
set(VELMIRA_DEFAULT_SIGNALING_URL "" CACHE STRING
    "Signaling URL written into a new config.json; empty means wss://<built-in host>/ws")
set(VELMIRA_STUN_HOST "stun.l.google.com" CACHE STRING "Public STUN host (port 19302)")
