// The signature list: one entry per signature with a preview, then "No signature"; with none, the
// way to create one in Settings.
import type { Signature } from '../../../types/dedi';
import { translate } from '../core/locale';
import { signaturePreview } from './composeRules';
import { followInAppLink } from './inAppLink';

export interface SignaturePopoverProps {
  signatures: readonly Signature[];
  external: boolean;
  onChoose: (text: string) => void;
  onClose: () => void;
}

export function SignaturePopover({ signatures, external, onChoose, onClose }: SignaturePopoverProps) {
  return (
    <>
      <div className="scrim" onClick={onClose} />
      <div className="popover popover--compose" role="menu" aria-label={translate('Signature')}>
        <div className="popover__title">{translate('Signature')}</div>
        <div className="popover__heading">
          {external ? translate('External recipients') : translate('Internal recipients')}
        </div>
        {signatures.length === 0 ? (
          <a
            className="popover__empty popover__link"
            href="/settings/signatures"
            onClick={(event) => followInAppLink(event, '/settings/signatures')}
          >
            {translate('No signatures yet. Create one in Settings.')}
          </a>
        ) : (
          <>
            {signatures.map((signature) => (
              <button
                key={signature.id}
                type="button"
                role="menuitem"
                className="popover__item popover__item--stacked"
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => onChoose(signature.body)}
              >
                <span className="popover__label">{signature.name}</span>
                <span className="popover__preview">{signaturePreview(signature.body)}</span>
              </button>
            ))}
            <button
              type="button"
              role="menuitem"
              className="popover__item"
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => onChoose('')}
            >
              <span className="popover__label">{translate('No signature')}</span>
            </button>
          </>
        )}
      </div>
    </>
  );
}
