// Copying and saving texts the user is shown once. Nothing here keeps the text: it goes to the
// clipboard or to a file the user asked for, and no failure line carries it.
import { useCallback, useEffect, useRef, useState } from 'react';

const COPIED_MS = 2000;

function logFailure(what: string, error: unknown): void {
  const name = error instanceof Error ? error.name : typeof error;
  console.error(`velmora: could not ${what}: ${name}`);
}

export async function copyText(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    logFailure('put a text on the clipboard', error);
    return false;
  }
}

// A download of the page's own making: the web view saves it into the download folder under this
// name. The address is dropped once the click has been handed over.
export function saveTextFile(filename: string, text: string): boolean {
  try {
    const href = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
    const link = document.createElement('a');
    link.href = href;
    link.download = filename;
    link.rel = 'noopener';
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
    window.setTimeout(() => URL.revokeObjectURL(href), 1000);
    return true;
  } catch (error) {
    logFailure('save a text file', error);
    return false;
  }
}

// A "Copied" flag that falls back after two seconds; a failed copy leaves it as it was.
export function useCopied(): { copied: boolean; copy: (text: string) => Promise<void>; reset: () => void } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | null>(null);
  const mounted = useRef(true);
  const clear = () => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clear();
    };
  }, []);
  const copy = useCallback(async (text: string) => {
    if (!(await copyText(text)) || !mounted.current) return;
    clear();
    setCopied(true);
    timer.current = window.setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_MS);
  }, []);
  const reset = useCallback(() => {
    clear();
    setCopied(false);
  }, []);
  return { copied, copy, reset };
}
