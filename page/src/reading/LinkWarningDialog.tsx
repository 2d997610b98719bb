// Asked before a link from mail opens when it may not go where it seems: what is wrong, and the
// real destination. Enter answers "Cancel": the safe answer must be the one a hurried key gives.
import { translate, tk } from '../core/locale';
import { ConfirmModal } from '../ui/ConfirmModal';
import type { LinkReason, LinkVerdict } from './linkCheck';

const REASON_TEXTS: Readonly<Record<LinkReason, string>> = {
  'text-elsewhere': tk('The link reads {shown}, but it goes to another site.'),
  'mail-elsewhere': tk('The link reads {shown}, but it writes to another address.'),
  'lookalike-host': tk('The name of the site uses letters that imitate others; it is written here as it really is.'),
  'ip-address': tk('The link goes to a server by its number, not by a name.'),
  'user-info': tk('The link puts a name in front of the real site to hide where it goes.'),
};

export function reasonTexts(verdict: LinkVerdict): string[] {
  return verdict.reasons
    .filter((reason) => reason !== 'text-elsewhere' || verdict.shown !== null)
    .map((reason) => translate(REASON_TEXTS[reason], { shown: verdict.shown ?? '' }));
}

export interface LinkWarningDialogProps {
  verdict: LinkVerdict | null;
  onOpen: (verdict: LinkVerdict) => void;
  onCancel: () => void;
}

export function LinkWarningDialog({ verdict, onOpen, onCancel }: LinkWarningDialogProps) {
  return (
    <ConfirmModal
      open={verdict !== null}
      title={translate('Check where this link goes')}
      message={verdict ? reasonTexts(verdict).join(' ') : ''}
      confirmLabel={translate('Open')}
      variant="danger"
      initialFocus="cancel"
      onConfirm={() => {
        if (verdict) onOpen(verdict);
      }}
      onCancel={onCancel}
    >
      {verdict ? (
        <div className="link-warning">
          <p className="link-warning__label">{translate('It goes to')}</p>
          <p className="link-warning__destination" data-testid="link-destination">
            {verdict.destination}
          </p>
        </div>
      ) : null}
    </ConfirmModal>
  );
}
