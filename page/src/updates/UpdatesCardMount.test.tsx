import { act, render } from '@testing-library/react';
import { useSyncExternalStore } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell } from '../shell/fakeShell';
import { UpdatesCardMount } from './UpdatesCardMount';

// A stand-in for the settings screen: its column holds the open tab's cards, and the screen
// follows the address the way the controller makes it.
const listeners = new Set<() => void>();
let tab: string | null = 'advanced';
function showTab(next: string | null): void {
  tab = next;
  for (const l of listeners) l();
}
function SettingsScreen() {
  const current = useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => tab,
  );
  if (current === null) return <div className="inbox" />;
  const cards = current === 'advanced' ? ['Appearance', 'Storage'] : ['Profile'];
  return (
    <div className="settings-col">
      {cards.map((title) => (
        <section key={`${current}-${title}`} className="set-card">
          {title}
        </section>
      ))}
    </div>
  );
}

function column(): string[] {
  const col = document.querySelector('.settings-col');
  if (!col) return [];
  return [...col.querySelectorAll(':scope > section, :scope > .updates-card-slot > section')].map((s) =>
    s.classList.contains('set-card') && s.querySelector('.set-card__title')
      ? (s.querySelector('.set-card__title')?.textContent ?? '')
      : (s.textContent ?? ''),
  );
}

async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => {
  new FakeShell().install();
  tab = 'advanced';
});

afterEach(() => {
  window.history.replaceState(null, '', '/');
});

describe('the updates card placement', () => {
  it.each([
    ['/settings/advanced', true],
    ['/settings/advanced/', true],
    ['/settings/advanced/more', false],
    ['/settings/advancedx', false],
    ['/settings', false],
    ['/inbox', false],
  ])('at %s: shown %s', (path, shown) => {
    window.history.replaceState(null, '', path);
    render(
      <>
        <SettingsScreen />
        <UpdatesCardMount />
      </>,
    );
    expect(column()).toEqual(shown ? ['Appearance', 'Storage', 'Desktop updates'] : ['Appearance', 'Storage']);
  });

  it('finds the column when the settings screen appears later, and stays last when the tab changes', async () => {
    window.history.replaceState(null, '', '/inbox');
    showTab(null);
    render(
      <>
        <UpdatesCardMount />
        <SettingsScreen />
      </>,
    );
    expect(document.querySelector('.settings-col')).toBeNull();

    // The controller opens the profile tab, then switches to Advanced by replacing the address.
    act(() => {
      window.history.pushState(null, '', '/settings');
      showTab('profile');
    });
    await flush();
    expect(column()).toEqual(['Profile']);
    act(() => {
      window.history.replaceState(null, '', '/settings/advanced');
      showTab('advanced');
    });
    await flush();
    expect(column()).toEqual(['Appearance', 'Storage', 'Desktop updates']);
  });

  it('goes when the address leaves the tab by push, replace or history navigation, and comes back', async () => {
    window.history.replaceState(null, '', '/settings/advanced');
    render(
      <>
        <SettingsScreen />
        <UpdatesCardMount />
      </>,
    );
    expect(column()).toContain('Desktop updates');

    act(() => window.history.pushState(null, '', '/settings/profile'));
    expect(column()).toEqual(['Appearance', 'Storage']);
    act(() => window.history.replaceState(null, '', '/settings/advanced'));
    expect(column()).toContain('Desktop updates');

    // Forward to the tab again, then back to the profile tab by the browser's own navigation.
    act(() => window.history.pushState(null, '', '/settings/profile'));
    act(() => window.history.pushState(null, '', '/settings/advanced/'));
    expect(column()).toContain('Desktop updates');
    await act(async () => {
      const popped = new Promise((resolve) => window.addEventListener('popstate', resolve, { once: true }));
      window.history.back();
      await popped;
    });
    expect(window.location.pathname).toBe('/settings/profile');
    expect(column()).toEqual(['Appearance', 'Storage']);
  });

  it("restores the history functions when it goes, without undoing another wrapper's", () => {
    const { pushState, replaceState } = window.history;
    const view = render(<UpdatesCardMount />);
    expect(window.history.pushState).not.toBe(pushState);
    view.unmount();
    expect(window.history.pushState).toBe(pushState);
    expect(window.history.replaceState).toBe(replaceState);

    // Someone else wraps after it and is still mounted when it goes.
    const second = render(<UpdatesCardMount />);
    const seen: string[] = [];
    const under = window.history.pushState;
    const other: History['pushState'] = function (this: History, ...args) {
      under.apply(this, args);
      seen.push(window.location.pathname);
    };
    window.history.pushState = other;
    second.unmount();
    expect(window.history.pushState).toBe(other);
    window.history.pushState(null, '', '/settings/advanced');
    expect(seen).toEqual(['/settings/advanced']);
    window.history.pushState = pushState;
  });
});
