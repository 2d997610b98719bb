// Guarded access to the web view's storage and cookies: a failing read counts as "not set" and
// a failing write leaves the in-memory change in force. Modules whose writes must fail loudly
// (the account store) use storage directly.

export function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeLocal(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Nothing to keep in step.
  }
}

export function readCookie(name: string): string | null {
  try {
    const parts = document.cookie ? document.cookie.split(';') : [];
    for (const raw of parts) {
      const part = raw.trimStart();
      if (part.startsWith(`${name}=`)) return decodeURIComponent(part.slice(name.length + 1));
    }
    return null;
  } catch {
    return null;
  }
}

const ONE_YEAR_SECONDS = 31536000;

export function cookieText(name: string, value: string, secure: boolean): string {
  return `${name}=${encodeURIComponent(value)}; Path=/; Max-Age=${ONE_YEAR_SECONDS}; SameSite=Lax${secure ? '; Secure' : ''}`;
}

export function writeCookie(name: string, value: string): boolean {
  try {
    document.cookie = cookieText(name, value, window.location.protocol === 'https:');
    return true;
  } catch {
    return false;
  }
}
