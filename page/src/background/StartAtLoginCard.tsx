// The Advanced settings' card for starting at login: one switch showing the desktop entry's real
// state, read when the card opens and whenever the window comes back into focus.
import { useCallback, useEffect, useRef, useState } from 'react';
import { translate } from '../core/locale';
import { SettingsCard, SettingsNote, SettingsSwitch } from '../ui/blocks';
import { changeStartAtLogin, readStartAtLogin, type StartAtLoginState } from './startAtLogin';

export function StartAtLoginCard() {
  const [state, setState] = useState<StartAtLoginState>({ kind: 'loading' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Answers to older reads and changes give way to newer ones.
  const generation = useRef(0);

  const refresh = useCallback(() => {
    const mine = ++generation.current;
    void readStartAtLogin().then((next) => {
      if (generation.current === mine) setState(next);
    });
  }, []);

  useEffect(() => {
    refresh();
    window.addEventListener('focus', refresh);
    return () => {
      generation.current += 1;
      window.removeEventListener('focus', refresh);
    };
  }, [refresh]);

  const change = async (on: boolean) => {
    const mine = ++generation.current;
    setError(null);
    setBusy(true);
    setState({ kind: 'known', on });
    let next: StartAtLoginState;
    try {
      next = await changeStartAtLogin(on);
    } catch (failure) {
      if (generation.current !== mine) return;
      setError(failure instanceof Error ? failure.message : String(failure));
      next = await readStartAtLogin();
    }
    if (generation.current !== mine) return;
    setBusy(false);
    setState(next);
  };

  return (
    <SettingsCard
      title={translate('Start at login')}
      description={translate('Open {app} in the background when you log in, so new mail is announced from the start.')}
      hint={
        error ? (
          <SettingsNote kind="error">{error}</SettingsNote>
        ) : state.kind === 'unavailable' ? (
          translate('Starting at login is not available on this system.')
        ) : undefined
      }
    >
      <SettingsSwitch
        checked={state.kind === 'known' && state.on}
        disabled={state.kind !== 'known' || busy}
        onChange={(on) => void change(on)}
        title={translate('Start {app} when I log in')}
        description={translate(
          'It starts without opening its window. Open it from the panel or the launcher when you need it.',
        )}
      />
    </SettingsCard>
  );
}
