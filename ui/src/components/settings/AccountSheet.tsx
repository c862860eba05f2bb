// The account sheet over the whole window: the profile of the signed-in user, or the
// sign-in and sign-up form. Its mode is set anew when it opens and when the signed-in
// state changes. Its close button (or a click on the backdrop) leaves it without signing in.
import { useState } from 'react';
import { signedInUser } from '../../lib/account';
import { useAppStore } from '../../store/appStore';
import { Modal } from '../common/Modal';
import { AuthForm } from './AuthForm';
import { ProfileView } from './ProfileView';

export type SheetMode = 'profile' | 'signin' | 'signup';

export function AccountSheet() {
  const open = useAppStore((s) => s.accountSheetOpen);
  const account = useAppStore((s) => s.account);
  const setAccountSheetOpen = useAppStore((s) => s.setAccountSheetOpen);
  const signedIn = account?.signed_in === true;
  const [mode, setMode] = useState<SheetMode>(signedIn ? 'profile' : 'signin');
  // Reset the mode while rendering, so the sheet never shows a stale mode for a frame.
  const [seen, setSeen] = useState({ open, signedIn });
  if (seen.open !== open || seen.signedIn !== signedIn) {
    setSeen({ open, signedIn });
    setMode(signedIn ? 'profile' : 'signin');
  }

  if (!open) return null;
  const user = signedInUser(account);
  const close = () => setAccountSheetOpen(false);

  return (
    <Modal label="Account" width={420} onClose={close} dismissible>
      {mode === 'profile' && user ? (
        <ProfileView user={user} server={account?.server ?? ''} onOtherAccount={() => setMode('signin')} />
      ) : (
        <AuthForm mode={mode === 'signup' ? 'signup' : 'signin'} onMode={setMode} />
      )}
    </Modal>
  );
}
