// A controllable OS colour-scheme query for unit tests (jsdom has none).
type Listener = (event: { matches: boolean }) => void;

export interface SystemScheme {
  setDark(dark: boolean): void;
}

export function installColorScheme(dark: boolean): SystemScheme {
  let matches = dark;
  const listeners = new Set<Listener>();
  const query = {
    get matches() {
      return matches;
    },
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_type: string, listener: Listener) => listeners.add(listener),
    removeEventListener: (_type: string, listener: Listener) => listeners.delete(listener),
  };
  Object.defineProperty(window, 'matchMedia', { value: () => query, configurable: true, writable: true });
  return {
    setDark(next: boolean) {
      matches = next;
      for (const listener of [...listeners]) listener({ matches: next });
    },
  };
}

export function removeColorScheme(): void {
  delete (window as unknown as { matchMedia?: unknown }).matchMedia;
}
