// The deployment's configuration as the document's first inline script set it (__APP_CONFIG__),
// read on every call: nothing is cached, so a test or a later script sees its own value.

const BUILT_IN: Readonly<Record<string, string>> = {
  projectName: 'Velmora Dedi',
  projectShortName: 'Velmora',
  logotype: '/img/logotype.svg',
  logotypeDark: '/img/logotype-light.svg',
  currency: 'AZN',
  tenant: 'az',
  dialCode: '994',
  phoneCountry: 'AZ',
};

// A value the build did not fill in, such as "%VITE_CURRENCY%".
const UNFILLED_PLACEHOLDER = /^%[A-Z0-9_]+%$/;

// The tenant's mail service base URL this build was made for (no trailing slash). Sign-in, sessions
// without a base URL of their own and the watcher configuration use it.
export const defaultApiBaseUrl: string = __VELMORA_DEFAULT_API_BASE_URL__.replace(/\/$/, '');

export function rawConfig(): Record<string, unknown> {
  const value = typeof window === 'undefined' ? undefined : window.__APP_CONFIG__;
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// The trimmed text of a key, or empty text when it is absent.
export function optionalConfigValue(key: string): string {
  const value = rawConfig()[key];
  if (typeof value !== 'string') return '';
  const trimmed = value.trim();
  if (trimmed === '' || UNFILLED_PLACEHOLDER.test(trimmed)) return '';
  return trimmed;
}

// The trimmed text of a key, or its built-in default.
export function configValue(key: string): string {
  return optionalConfigValue(key) || BUILT_IN[key] || '';
}

export function appName(): string {
  return configValue('projectName');
}

export function brandName(): string {
  return configValue('projectShortName');
}

export function currency(): string {
  return configValue('currency');
}

// "+" and the digits of the dial code.
export function dialPrefix(): string {
  const digits = configValue('dialCode').replace(/\D/g, '');
  return `+${digits || (BUILT_IN.dialCode ?? '')}`;
}

// Where sender avatars are looked up (no trailing slash); empty when the deployment has none.
export function avatarOrigin(): string {
  return optionalConfigValue('avatarOrigin').replace(/\/$/, '');
}

export function logotype(): string {
  return configValue('logotype');
}

export function logotypeDark(): string {
  return configValue('logotypeDark');
}

export type DownloadPlatform = 'ios' | 'android' | 'macos' | 'windows';
const DOWNLOAD_PLATFORMS: readonly DownloadPlatform[] = ['ios', 'android', 'macos', 'windows'];

// The "Download app" links; empty when the deployment offers none.
export function downloads(): Partial<Record<DownloadPlatform, string>> {
  const raw = rawConfig().downloads;
  const out: Partial<Record<DownloadPlatform, string>> = {};
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const platform of DOWNLOAD_PLATFORMS) {
    const link = (raw as Record<string, unknown>)[platform];
    if (typeof link === 'string' && link.trim() !== '') out[platform] = link.trim();
  }
  return out;
}

// The largest file the mail service takes as one attachment; larger files are refused before any
// upload. A deployment may set its own limit as a positive number of bytes.
export const DEFAULT_MAX_ATTACHMENT_BYTES = 25 * 1024 * 1024;

export function maxAttachmentBytes(): number {
  const raw = rawConfig().maxAttachmentBytes;
  const value = typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : raw;
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : DEFAULT_MAX_ATTACHMENT_BYTES;
}

// The most all attachments of one message may hold together (the reference service refuses more
// than 30 MiB in one send). A deployment may set its own as a positive number of bytes.
export const DEFAULT_MAX_TOTAL_ATTACHMENT_BYTES = 30 * 1024 * 1024;

export function maxTotalAttachmentBytes(): number {
  const raw = rawConfig().maxTotalAttachmentBytes;
  const value = typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : raw;
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : DEFAULT_MAX_TOTAL_ATTACHMENT_BYTES;
}

// The About dialog's website: the configured service address, else this page's own web origin,
// else the build's mail service address.
export function siteBaseUrl(): string {
  const configured = optionalConfigValue('apiBaseUrl').replace(/\/$/, '');
  if (configured) return configured;
  const { protocol, origin } = window.location;
  if (protocol === 'http:' || protocol === 'https:') return origin;
  return defaultApiBaseUrl;
}

// The host other mail programs connect to (help center): the configured one, else the host of
// the build's mail service.
export function imapHost(): string {
  const configured = optionalConfigValue('imapHost');
  if (configured) return configured;
  try {
    return new URL(defaultApiBaseUrl).hostname;
  } catch {
    return '';
  }
}
