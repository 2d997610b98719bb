// The window chrome the page draws itself: invisible drag areas along the top of the window and,
// off macOS, the window's menu button and the minimise, maximise and close buttons (macOS keeps
// its own, and its application menu). The shell's page script moves the window when an element
// marked as a drag region is dragged and toggles maximisation on a double click, so the areas
// need no handlers of their own.
import { useLayoutEffect, useState } from 'react';
import { translate, useLocale } from '../core/locale';
import { windowOperation, type WindowOperation } from '../shell/bridge';
import type { ChromeVariant } from './appActions';
import { PrimaryMenu } from './PrimaryMenu';

export type { ChromeVariant };

// The attribute the shell's page script looks for.
export const DRAG_REGION_ATTRIBUTE = 'data-velmora-drag-region';
const ROOT_CLASSES = ['desktop-app', 'desktop-macos', 'desktop-windows'] as const;

export function isMacPlatform(): boolean {
  const nav = window.navigator as Navigator & { userAgentData?: { platform?: unknown } };
  const platform =
    typeof nav.userAgentData?.platform === 'string' && nav.userAgentData.platform !== ''
      ? nav.userAgentData.platform
      : (nav.platform ?? '');
  if (platform.toLowerCase().includes('mac')) return true;
  const agent = nav.userAgent ?? '';
  return agent.includes('Mac OS X') || agent.includes('Macintosh');
}

function act(operation: WindowOperation): void {
  windowOperation(operation).catch((error: unknown) => {
    console.error(`velmora: the window could not ${operation.replace('_', ' ')}: ${String(error)}`);
  });
}

const ICON = { width: 10, height: 10, viewBox: '0 0 10 10', fill: 'none', 'aria-hidden': true } as const;
const STROKE = { stroke: 'currentColor', strokeWidth: 1.2 } as const;

export function WindowControls() {
  useLocale();
  return (
    <div className="desktop-chrome__controls">
      <button
        type="button"
        className="desktop-chrome__btn"
        aria-label={translate('Minimize')}
        title={translate('Minimize')}
        draggable={false}
        onClick={() => act('minimize')}
      >
        <svg {...ICON}>
          <path d="M0 5h10" {...STROKE} />
        </svg>
      </button>
      <button
        type="button"
        className="desktop-chrome__btn"
        aria-label={translate('Maximize')}
        title={translate('Maximize')}
        draggable={false}
        onClick={() => act('toggle_maximize')}
      >
        <svg {...ICON}>
          <rect x="0.6" y="0.6" width="8.8" height="8.8" {...STROKE} />
        </svg>
      </button>
      <button
        type="button"
        className="desktop-chrome__btn desktop-chrome__btn--close"
        aria-label={translate('Close')}
        title={translate('Close')}
        draggable={false}
        onClick={() => act('close')}
      >
        <svg {...ICON}>
          <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" {...STROKE} />
        </svg>
      </button>
    </div>
  );
}

export function DesktopChrome({ variant }: { variant: ChromeVariant }) {
  // Decided while rendering, and the root markers set before the browser paints, so the first
  // frame already has the platform's buttons: nothing appears or moves a frame later.
  const [mac] = useState(isMacPlatform);

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.classList.add('desktop-app', mac ? 'desktop-macos' : 'desktop-windows');
    root.dataset.desktopChrome = variant;
    return () => {
      root.classList.remove(...ROOT_CLASSES);
      delete root.dataset.desktopChrome;
    };
  }, [mac, variant]);

  const drag = { [DRAG_REGION_ATTRIBUTE]: '' };
  return (
    // Elsewhere than on a Mac it holds the window's menu and buttons: the window's own banner.
    <div
      className={`desktop-chrome desktop-chrome--${variant}`}
      aria-hidden={mac ? true : undefined}
      role={mac ? undefined : 'banner'}
    >
      <div className="desktop-chrome__drag desktop-chrome__drag--leading" {...drag} />
      <div className="desktop-chrome__drag desktop-chrome__drag--trailing" {...drag} />
      {mac ? null : (
        <>
          <PrimaryMenu variant={variant} />
          <WindowControls />
        </>
      )}
    </div>
  );
}
