// Build-time constants and the globals the document and the shell provide.
declare const __VELMORA_DEFAULT_API_BASE_URL__: string;

interface Window {
  // Set by the document's first inline script; see core/config.ts.
  __APP_CONFIG__?: unknown;
  // Installed at boot: opens an address with the system's default handler.
  __velmoraOpenExternal?: (url: string) => void;
}
